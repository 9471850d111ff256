// The job with its writer passed in, so that tests can put a writer of their own in the
// plan's place (one that throws, cancels at the end, or races the rename).
#pragma once

#include <tembro_audio/export/job.hpp>

#include <filesystem>
#include <functional>

namespace tembro_audio::export_ {

struct WriteArgs {
  const ExportRequest& request;
  const std::filesystem::path& temporary;
  double start; // raised to at least 0
  double end;
  ExportProgress& progress;
};

using PlanWriter = std::function<ExportResult<WriteReport>(ExportPlan, const WriteArgs&)>;

// The real writers, by plan.
[[nodiscard]] ExportResult<WriteReport> write_with_plan(ExportPlan plan, const WriteArgs& args);

[[nodiscard]] ExportOutcome run_job_with(const ExportRequest& request, ExportProgress& progress,
                                         const PlanWriter& writer);

} // namespace tembro_audio::export_
