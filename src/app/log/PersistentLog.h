#pragma once

#include "app/log/SecretScrubber.h"
#include "app/settings/InstallationSettings.h"

#include "text/SystemFiles.h"

#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace veltrano {

struct InstallationSettings;

// The log that outlasts the window's service log: every service-log entry and every message-box text, one
// record each, secrets taken out (SecretScrubber) before anything is written.
//
// Where it goes:
// - always to "<home>/log/veltrano.log": one line per record, "<time> <level> <text>", the time in ISO 8601 with
//   the offset from UTC and milliseconds (the time zone as it was when the first record was stamped). When a
//   record would take the file past its cap, the file is renamed to ".1" (".1" to ".2" and so on, the oldest
//   beyond the generations kept dropped) and a new one begun. The file stays open between records; several copies
//   of the program may share it: each record is appended in one write under a lock, to the file that then has the
//   name (another copy may have rotated it);
// - under systemd (JOURNAL_STREAM names the device and inode of stderr), also to stderr, one line per record with
//   the journal's priority prefix ("<3>" errors, "<4>" warnings, "<6>" the rest); the journal stamps the time.
//   The journal is what an administrator reads: it takes what record() is given (the start and the end, each
//   cycle's end, the message boxes, the failures), not what recordInFile() is given (the service-log entries,
//   the detail behind a cycle's end record, and a failure that the cycle's end record has told already). An idle
//   cycle is one entry in the journal.
// In both, a record is one line: a backslash, CR, LF and other control characters in the text are written as
// "\\", "\r", "\n" and "\xNN"; a record longer than maxRecordBytes (or than a whole file's cap) is cut, with a
// visible mark. A record that cannot be written whole is taken back, and the next one starts on a line of its own.
//
// Writing never throws. When a record cannot be written, the failure reporter is told once (the service log, and
// stderr unless it is the journal, set by the host; a file that fails beside the journal is told in the journal
// as well) and the program goes on; it is told again only after a record got through. Each destination fails and
// recovers on its own. Safe to call from several threads.
class PersistentLog {
public:
    enum class Severity { Error = 3, Warning = 4, Info = 6 };

    struct Options {
        QString filePath; // the rotating file
        qint64 maxBytes = InstallationSettings::defaultLogMaxBytes;
        int generations = InstallationSettings::defaultLogGenerations; // renamed files kept: ".1" to ".<generations>"
        bool journal = false; // stderr is the journal: it takes the records of record() too
        int journalDescriptor = 2; // stderr
    };

    static QString folderName() { return QStringLiteral("log"); }
    static QString fileName() { return QStringLiteral("veltrano.log"); }
    static QString filePathIn(const QString &homeFolder);

    // Whether JOURNAL_STREAM ("device:inode") names the file behind the descriptor, as systemd sets it for a
    // service whose stderr goes to the journal.
    static bool isJournalStream(const QProcessEnvironment &environment, int descriptor = 2);

    // The log of a program folder: the journal when stderr is the journal, else the file in the folder with the
    // installation's "LogMaxBytes" and "LogGenerations".
    static Options optionsFor(const QString &homeFolder, const InstallationSettings &installation,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

    explicit PersistentLog(Options options);

    const Options &options() const { return m_options; }
    bool writesToJournal() const { return m_options.journal; }
    SecretScrubber &scrubber() { return m_scrubber; }

    // Text with the secrets taken out, as the log writes it: for a caller that shows the same text elsewhere too
    // (stdout), so that it is scrubbed once.
    class ScrubbedText {
    public:
        const QString &text() const { return m_text; }

    private:
        friend class PersistentLog;
        explicit ScrubbedText(QString text)
            : m_text(std::move(text))
        {
        }
        QString m_text;
    };
    ScrubbedText scrubbed(const QString &text) { return ScrubbedText(m_scrubber.scrub(text)); }

    // Told (outside any lock) what went wrong, once per run of failures.
    void setFailureReporter(std::function<void(const QString &message)> reporter);

    // A record for the file and, under systemd, the journal.
    void record(Severity severity, const QString &text);
    void record(Severity severity, const ScrubbedText &text);
    // A record for the file only: the journal has it in another record, or does not need it.
    void recordInFile(Severity severity, const QString &text);
    void recordInFile(Severity severity, const ScrubbedText &text);

    // A file kept beside the log (the last cycle's state) could not be written: recorded as an error and told
    // to the failure reporter, like a failure of the log itself. The caller says it once.
    void reportFailure(const QString &message);

    // The text as one line: backslash, CR, LF and other control characters escaped.
    static QString escapedLine(const QString &text);
    // The same, cut to maxBytes of UTF-8 when longer, with a mark at the end that says how much was left out.
    static QString cappedLine(const QString &text, qsizetype maxBytes);

    // The most one record takes, line end included (an answer of the platform logged whole, a stray document).
    static constexpr qsizetype maxRecordBytes = 32 * 1024;
    // The time stamp of a record: ISO 8601, milliseconds and the offset from UTC.
    static QString timeStamp(const QDateTime &time);

private:
    void write(Severity severity, const ScrubbedText &text, bool toJournal);
    // Under the lock: writes the line to the journal, keeping its failure state; the message to report, once per
    // run of failures.
    std::optional<QString> writeToJournal(Severity severity, const QString &text);
    // The reason on failure.
    std::optional<QString> appendToFile(const QByteArray &line);
    // Under the file's lock: appends the line; or, when the name now leads to another file or the file was
    // rotated to make room, sets reopen and writes nothing. The reason on failure.
    std::optional<QString> appendLocked(int descriptor, const QByteArray &line, bool &reopen);
    // Opens the file for appending, its folder made first when it is missing. The reason on failure.
    std::optional<QString> openFile();
    std::optional<QString> rotate();

    Options m_options;
    SecretScrubber m_scrubber;
    std::mutex m_mutex;
    std::optional<FileDescriptor> m_file; // kept open between records
    bool m_fileFailing = false;
    bool m_journalFailing = false;
    std::function<void(const QString &)> m_reportFailure;
};

} // namespace veltrano
