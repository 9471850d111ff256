// The machine's load beside a benchmark's figures: a figure taken on a busy machine says
// so where it is printed.
#pragma once

#include <sched.h>

#include <fstream>
#include <string>

#include <fmt/format.h>

namespace tembro_bench {

// "load 1.20 0.80 0.50 on 4 cores": the load averages and the cores this process may use.
inline std::string machine_load() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  return fmt::format("load {} {} {} on {} cores", one, five, fifteen, cores);
}

} // namespace tembro_bench
