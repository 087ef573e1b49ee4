#pragma once

#include <QString>

namespace veltrano {

class EngineFeed;
struct AdditionInDoubt;
struct ConsoleCall;

// The page "Aditivos em dúvida": each addition whose answer never came, with the document that went out when
// this run of the program still has it and the forms of the two answers, and the alarms of additions the
// platform took twice, each with its acknowledgement's form.
class ConsoleDoubtsPage {
public:
    ConsoleDoubtsPage(const QString &programFolder, EngineFeed &feed);

    // The page, with extraHtml at its top.
    void show(ConsoleCall &call, const QString &extraHtml = QString());

private:
    QString doubtSection(const ConsoleCall &call, const AdditionInDoubt &doubt) const;
    QString duplicatesHtml(const ConsoleCall &call) const;

    QString m_programFolder;
    EngineFeed &m_feed;
};

} // namespace veltrano
