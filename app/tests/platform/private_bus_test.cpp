// The tests' private session bus: it starts only the services its test put in its own
// folder, and it tells the services started or named on it that the test did not ask for,
// which is what the program tests check at their end.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <base/testing/temp_dir.hpp>

#include "bus_support.hpp"

namespace tembro::platform::test {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";

// Asks the bus to start `name`; true once it runs and holds its name.
bool start_service(const PrivateBus& bus, const std::string& name) {
  return run_tool({"gdbus", "call", "--address", bus.address(), "--dest", "org.freedesktop.DBus",
                   "--object-path", "/org/freedesktop/DBus", "--method",
                   "org.freedesktop.DBus.StartServiceByName", name, "0"})
             .status == 0;
}

TEST(PrivateBus, StartsOnlyItsOwnServicesAndTellsTheOnesNobodyAskedFor) {
  base::testing::TempDir dir;
  const std::string stub = std::string(TEMBRO_FILE_CHOOSER_STUB) + " " +
                           (dir / "answers").string() + " " + (dir / "calls").string();
  struct Case {
    const char* name;
    bool asked;                       // put there through add_service
    std::vector<std::string> unasked; // what the bus then tells
  };
  const Case cases[] = {
      {"a service the test asked for", true, {}},
      // As a service file the machine had would be, were it in the folder.
      {"a service in the folder that the test did not ask for", false, {kPortal}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateBus bus;
    if (c.asked)
      bus.add_service(kPortal, stub);
    else
      PrivateBus::write_service(bus.service_dir(), kPortal, stub);
    ASSERT_TRUE(start_service(bus, kPortal)) << bus.log();
    EXPECT_EQ(bus.unasked_services(), c.unasked) << bus.log();
  }
}

TEST(PrivateBus, ANameAClientHoldsCountsUnlessTheTestExpectsIt) {
  PrivateBus bus;
  base::testing::TempDir dir;
  // Started by the test, not the bus: the stub takes the portal's name on the session
  // bus, which is this one.
  Spawned stub({TEMBRO_FILE_CHOOSER_STUB, (dir / "answers").string(), (dir / "calls").string()});
  ASSERT_EQ(
      run_tool({"gdbus", "wait", "--address", bus.address(), "--timeout", "20", kPortal}).status,
      0);
  EXPECT_EQ(bus.unasked_services(), std::vector<std::string>{kPortal}) << bus.log();
  EXPECT_EQ(bus.unasked_services({kPortal}), std::vector<std::string>{});
  // Expected names cover their ".suffix" forms, and no other name.
  EXPECT_EQ(bus.unasked_services({"org.freedesktop"}), std::vector<std::string>{});
  EXPECT_EQ(bus.unasked_services({"org.freedesktop.portal.Desk"}),
            std::vector<std::string>{kPortal});
}

} // namespace
} // namespace tembro::platform::test
