#pragma once

namespace veltrano {

struct JobContext;

// "Operações": fetches the platform's list of operations into the JSON view. The window checks its two guards
// (processing switch off, merchant document box not empty) before it starts this job.
// A list larger than operationsAnswerBytes fails the job with a message that says so.
void showPlatformOperations(JobContext &ctx);

inline constexpr long long operationsAnswerBytes = 64LL * 1024 * 1024;

} // namespace veltrano
