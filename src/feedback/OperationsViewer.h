#pragma once

namespace veltrano {

struct JobContext;

// "Operações": fetches the platform's list of operations into the JSON view. The window checks its two guards
// (processing switch off, merchant document box not empty) before it starts this job.
void showPlatformOperations(JobContext &ctx);

} // namespace veltrano
