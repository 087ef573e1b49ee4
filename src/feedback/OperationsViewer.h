#pragma once

#include <QString>

#include <optional>

namespace veltrano {

struct JobContext;

// "Operações": fetches the platform's list of operations into the JSON view. The window checks its two guards
// (processing switch off, merchant document box not empty) before it starts this job.
// A list larger than operationsAnswerBytes fails the job with a message that says so.
void showPlatformOperations(JobContext &ctx);

inline constexpr long long operationsAnswerBytes = 64LL * 1024 * 1024;

// The two guards of "Operações", for whoever starts the job: the refusal to show, or nothing when it may start.
std::optional<QString> operationsViewerRefusal(bool automaticOn, const QString &merchantDocument);

// The JSON view as a window or a page shows it: a text longer than maxCharacters (the whole list of operations,
// tens of MB) cut there, after a note that says so, where it was cut (shownIn: "na janela") and where the whole
// text is. A character is never split.
QString shownJsonView(const QString &text, qsizetype maxCharacters, const QString &shownIn);

} // namespace veltrano
