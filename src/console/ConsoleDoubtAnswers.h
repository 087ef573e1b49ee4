#pragma once

#include <QString>

#include <functional>

class QTextStream;

namespace veltrano {

class ConsoleDoubtsPage;
class PersistentLog;
struct ConsoleCall;

// The operator's answers from the page of the additions in doubt: not on the platform (send it again, once
// confirmed), already on the platform (with its UUID when known), and the acknowledgement of a duplicate. Each
// goes through the command line's own function, is recorded with the operator's name, and ends on the page of
// the doubts with what was done or why it was not.
class ConsoleDoubtAnswers {
public:
    ConsoleDoubtAnswers(const QString &programFolder, ConsoleDoubtsPage &doubtsPage, PersistentLog &log);

    void release(ConsoleCall &call);
    void markOnPlatform(ConsoleCall &call);
    void acknowledge(ConsoleCall &call);

private:
    // A command's way: it writes what it did to out, or why it did not to err, and returns 0 when it did.
    using Command = std::function<int(QTextStream &out, QTextStream &err)>;
    // Runs the command for the addition of key and records done or failed (%1 the key, %2 the command's words).
    void answer(
        ConsoleCall &call, const QString &key, const Command &command, const QString &done, const QString &failed);

    QString m_programFolder;
    ConsoleDoubtsPage &m_doubtsPage;
    PersistentLog &m_log;
};

} // namespace veltrano
