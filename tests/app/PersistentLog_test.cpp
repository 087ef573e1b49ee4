/*
 * Writes records through the event log into a temporary folder and reads the files back, to check
 * rotation, cutting, escaping, masking of secrets, failure reports and the choice of the journal.
 * Most tests build the log from an installation file, as the program's settings would. linesOf
 * then splits a file into lines and textOf strips the time and level, failing the test for a line
 * that is not a whole record, so that checking a text checks the record's form too. Writes are
 * made to fail by putting a plain file where the log's folder should be or by limiting the file
 * size, and an ordinary file's descriptor stands in for the journal.
 */
#include "app/log/PersistentLog.h"
#include "app/settings/InstallationSettings.h"

#include "util/FileLimits.h"
#include "util/QtPrinters.h"
#include "util/TempDir.h"
#include "util/Utf8Text.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using veltrano::InstallationSettings;
using veltrano::PersistentLog;
using veltrano::ProtectedPassword;

namespace {

using testutil::s;

// A file that ends in a line break leaves one empty string after the split, and just that one is
// dropped. Blank lines in between stay, and so does a last line without its break, for the tests
// to find.
QStringList linesOf(const QString &path)
{
    QStringList lines = QString::fromUtf8(testutil::readFileBytes(path)).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// "<time> <level> <text>": the time in ISO 8601 with milliseconds and the offset from UTC.
const QRegularExpression recordLine(
    s(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d) (error|warning|info) (.*)$)"));

// A line that does not match fails the test but does not stop it: the text returned is then empty.
QString textOf(const QString &line)
{
    const QRegularExpressionMatch match = recordLine.match(line);
    EXPECT_TRUE(match.hasMatch()) << line.toStdString();
    return match.captured(3);
}

// The log of a program folder whose installation file sets the log's keys.
PersistentLog logOfFolder(const testutil::TempDir &home, const QByteArray &installationKeys)
{
    // The file must be there before load reads it. Invalid keys make load throw, which one of the
    // tests relies on.
    testutil::writeFileBytes(home.file(InstallationSettings::fileName()), "[Instalacao]\r\n" + installationKeys);
    const ProtectedPassword passwords(home.file(s("secret.key")));
    // An empty environment, here and for the options, keeps the variables of the machine that runs
    // the tests from overriding the keys or choosing the journal.
    const InstallationSettings installation = InstallationSettings::load(home.path(), passwords, QProcessEnvironment());
    return PersistentLog(PersistentLog::optionsFor(home.path(), installation, QProcessEnvironment()));
}

// One record takes 69 bytes: 29 of time, 6 for the level and its spaces, 33 of text and the line
// break. Five fit in 400 bytes, so three files hold at most 15 of the 40 records.
TEST(PersistentLog, RotatesAtTheCapAndKeepsItsGenerations)
{
    testutil::TempDir home;
    PersistentLog log = logOfFolder(home, "LogMaxBytes=400\r\nLogGenerations=2\r\n");
    ASSERT_FALSE(log.writesToJournal());
    EXPECT_EQ(log.options().filePath, home.file(s("log/veltrano.log")));
    EXPECT_EQ(log.options().maxBytes, 400);

    // The number is padded to three digits, which keeps the records equally long and the digits at
    // a fixed place.
    for (int i = 1; i <= 40; ++i)
        log.record(
            PersistentLog::Severity::Info, s("registro %1 ").arg(i, 3, 10, QLatin1Char('0')) + QString(20, u'x'));

    const QString path = log.options().filePath;
    const QStringList files = QDir(home.file(s("log"))).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList { s("veltrano.log"), s("veltrano.log.1"), s("veltrano.log.2") }));

    // Oldest to newest, the kept files hold whole records that follow each other up to the last one.
    QStringList texts;
    // Rotation gives the oldest file the highest number, so reading goes from .2 down to the file
    // without a number.
    for (const QString &file : QStringList { path + s(".2"), path + s(".1"), path }) {
        EXPECT_LE(QFileInfo(file).size(), 400) << file.toStdString();
        for (const QString &line : linesOf(file))
            texts << textOf(line);
    }
    // first() below needs at least one text.
    ASSERT_FALSE(texts.isEmpty());
    // "registro " has 9 characters, so the three digits start at index 9.
    const int first = texts.first().mid(9, 3).toInt();
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(texts[i], s("registro %1 ").arg(first + i, 3, 10, QLatin1Char('0')) + QString(20, u'x'));
    // With 15 records kept, from 26 on, this is 26 + 15 - 1 = 40: the newest record is never among
    // those dropped.
    EXPECT_EQ(first + texts.size() - 1, 40);
    EXPECT_GT(first, 1) << "older generations were dropped";
}

// Each copy of the program keeps the file open between its records; two copies sharing one file must still each
// write to the file that has the name when they write, whichever of them rotated it, and a file removed from
// under them is made again.
TEST(PersistentLog, TwoCopiesKeepingTheFileOpenShareItAcrossRotations)
{
    testutil::TempDir home;
    // Thirty generations are more than 40 records need at this size, so none is dropped and the
    // whole sequence can be compared.
    PersistentLog first = logOfFolder(home, "LogMaxBytes=400\r\nLogGenerations=30\r\n");
    // Built from the same options, so both copies have the same path, cap and number of
    // generations.
    PersistentLog second(first.options());
    // The second copy's records are shorter: one fits in a file that the first has just rotated for its own.
    const auto text = [](int i) -> QString {
        // A record of the first copy takes 89 bytes, one of the second 50. Records 1 to 4 make 89
        // + 89 + 50 + 89 = 317 bytes; the fifth would make 406, past the cap, so the first copy
        // rotates while the second may still hold the old file open.
        return s("registro %1 ").arg(i, 3, 10, QLatin1Char('0')) + QString(i % 3 ? 40 : 1, u'x');
    };
    for (int i = 1; i <= 40; ++i)
        (i % 3 ? first : second).record(PersistentLog::Severity::Info, text(i));

    const QString path = first.options().filePath;
    QStringList texts;
    // From the oldest generation to 0, which stands for the file without a number. Generations
    // that were never reached do not exist and are passed over.
    for (int generation = 30; generation >= 0; --generation) {
        const QString file = generation ? path + u'.' + QString::number(generation) : path;
        if (!QFileInfo::exists(file))
            continue;
        EXPECT_LE(QFileInfo(file).size(), 400) << file.toStdString();
        for (const QString &line : linesOf(file))
            texts << textOf(line);
    }
    QStringList expected;
    for (int i = 1; i <= 40; ++i)
        expected << text(i);
    // Equality of the whole lists: no record is lost, written twice or out of order, whichever
    // copy wrote it.
    EXPECT_EQ(texts, expected);

    // Makes sure that this copy has written to the file just before it is removed. A descriptor
    // kept open would go on taking records for a file that no longer has a name.
    second.record(PersistentLog::Severity::Info, s("antes de removido"));
    ASSERT_TRUE(QFile::remove(path));
    second.record(PersistentLog::Severity::Info, s("depois de removido"));
    first.record(PersistentLog::Severity::Info, s("e o outro também"));
    const QStringList lines = linesOf(path);
    // The record from before the removal went with the old file; the new one has a record of each
    // copy, so the two met in the same file again.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(textOf(lines[0]), s("depois de removido"));
    EXPECT_EQ(textOf(lines[1]), s("e o outro também"));
}

// A record takes 59 bytes here, so two would make 118, past the cap of 100: each record after the
// first begins the file anew, and no numbered file may appear.
TEST(PersistentLog, WithoutGenerationsTheFullFileIsBegunAnew)
{
    testutil::TempDir home;
    PersistentLog log = logOfFolder(home, "LogMaxBytes=100\r\nLogGenerations=0\r\n");
    for (int i = 0; i < 10; ++i)
        log.record(PersistentLog::Severity::Info, s("linha %1 com algum texto").arg(i));
    EXPECT_EQ(QDir(home.file(s("log"))).entryList(QDir::Files), QStringList { s("veltrano.log") });
    EXPECT_EQ(textOf(linesOf(log.options().filePath).last()), s("linha 9 com algum texto"));
}

// A record longer than a record may be, or than the whole file may be, is cut with a mark that says so; the
// files keep to their cap.
TEST(PersistentLog, ARecordPastItsCapIsCutWithAVisibleMark)
{
    // The first group is what was kept of the text, the second the number of characters that the
    // mark says were left out.
    const QRegularExpression cut(s(R"(^(y*) \[registro cortado: (\d+) caracteres omitidos\]$)"));
    const struct {
        QByteArray keys;
        int length;
        qsizetype cap; // of one line
        qint64 fileCap;
    } cases[] = {
        { "LogMaxBytes=200\r\n", 1000, 200, 200 },
        { "", 100000, PersistentLog::maxRecordBytes, 1024LL * 1024 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys.constData());
        testutil::TempDir home;
        PersistentLog log = logOfFolder(home, c.keys);
        // Short records before and after the long one show that cutting it costs neither of its
        // neighbours.
        log.record(PersistentLog::Severity::Info, s("curto"));
        log.record(PersistentLog::Severity::Info, QString(c.length, u'y'));
        log.record(PersistentLog::Severity::Info, s("depois"));

        QStringList lines;
        // The files come in order of name, which is not the order of writing, so the texts are
        // looked for anywhere in the list.
        for (const QString &file : QDir(home.file(s("log"))).entryList(QDir::Files)) {
            EXPECT_LE(QFileInfo(home.file(s("log/") + file)).size(), c.fileCap) << file.toStdString();
            lines << linesOf(home.file(s("log/") + file));
        }
        QStringList texts;
        for (const QString &line : std::as_const(lines)) {
            // The cap counts bytes of UTF-8 and includes the line break, which linesOf took off;
            // hence the 1.
            EXPECT_LE(line.toUtf8().size() + 1, c.cap);
            texts << textOf(line);
        }
        EXPECT_TRUE(texts.contains(s("curto")));
        EXPECT_TRUE(texts.contains(s("depois")));
        const QStringList cutTexts = texts.filter(cut);
        ASSERT_EQ(cutTexts.size(), 1) << texts.join(u'|').left(500).toStdString();
        const QRegularExpressionMatch match = cut.match(cutTexts.first());
        EXPECT_GT(match.captured(1).size(), 0);
        // Kept and omitted characters must add up to the original length. Of 1000, a line of 200
        // bytes can keep 120 beside its mark, which must then say 880.
        EXPECT_EQ(match.captured(1).size() + match.captured(2).toInt(), c.length);
    }
}

// A record that the disk could not take whole (here the file-size limit of the process stands in for a full
// disk) is not left half written for the next one to be glued to: every line of the file is one whole record.
TEST(PersistentLog, ARecordCutShortByAFullDiskLeavesNoHalfLine)
{
    testutil::TempDir home;
    PersistentLog log = logOfFolder(home, "");
    // The failure is expected here, so its report is discarded.
    log.setFailureReporter([](const QString &) {});
    log.record(PersistentLog::Severity::Info, s("antes"));
    const qint64 size = QFileInfo(log.options().filePath).size();

    {
        // The file may grow by 20 bytes, fewer than the 29 of the time alone, so the write stops
        // inside the time stamp. The limit lasts for this block, and the record after it can be
        // written again.
        const testutil::FileSizeLimit full(rlim_t(size + 20));
        log.record(PersistentLog::Severity::Info, s("um registro longo que o disco cheio corta ao meio"));
    }

    log.record(PersistentLog::Severity::Info, s("depois"));
    const QStringList lines = linesOf(log.options().filePath);
    // The record that did not fit is gone as a whole, with no trace of its first 20 bytes.
    ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
    EXPECT_EQ(textOf(lines[0]), s("antes"));
    EXPECT_EQ(textOf(lines[1]), s("depois"));
}

// Should a record still be left without its line end (another writer died in the middle of one), the next record
// starts on a line of its own.
TEST(PersistentLog, AHalfLineLeftByAnotherWriterIsNotContinued)
{
    testutil::TempDir home;
    PersistentLog log = logOfFolder(home, "");
    log.record(PersistentLog::Severity::Info, s("antes"));
    QFile file(log.options().filePath);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // Has a valid time and level but no line break. It goes in through a separate QFile, so the
    // log cannot know of it from its own writes and has to look at the end of the file.
    file.write("2024-06-28T12:00:00.000+00:00 info meio registr");
    file.close();
    log.record(PersistentLog::Severity::Info, s("depois"));
    const QStringList lines = linesOf(log.options().filePath);
    // The half record stays, closed as a line of its own, between the two whole ones.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(textOf(lines[2]), s("depois"));
}

// The values lie just outside what is accepted: a size of zero, a size with a unit, and
// generations below 0 or above 100.
TEST(PersistentLog, InvalidSizeOrGenerationsAreInstallationErrorsNamingTheKey)
{
    const std::pair<QByteArray, const char *> cases[] = {
        { "LogMaxBytes=0\r\n", "LogMaxBytes" },
        { "LogMaxBytes=1MB\r\n", "LogMaxBytes" },
        { "LogGenerations=-1\r\n", "LogGenerations" },
        { "LogGenerations=101\r\n", "LogGenerations" },
    };
    for (const auto &[keys, key] : cases) {
        testutil::TempDir home;
        try {
            // The error comes from loading the settings, before there is a log. The next line is
            // reached only if the value was accepted, and an error of another type would not be
            // caught here and would fail the test.
            logOfFolder(home, keys);
            ADD_FAILURE() << "accepted " << keys.constData();
        } catch (const InstallationSettings::InvalidSettingError &error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(s(key))) << error.what();
        }
    }
    // The environment overrides the file, as for every installation key.
    testutil::TempDir home;
    QProcessEnvironment environment;
    environment.insert(s("VELTRANO_LOGMAXBYTES"), s("2048"));
    environment.insert(s("VELTRANO_LOGGENERATIONS"), s("3"));
    // The file sets a size that differs from the environment's and no generations at all: the
    // environment must win over a key that is there and also supply one that is not.
    testutil::writeFileBytes(home.file(InstallationSettings::fileName()), "[Instalacao]\r\nLogMaxBytes=10\r\n");
    const InstallationSettings installation
        = InstallationSettings::load(home.path(), ProtectedPassword(home.file(s("k"))), environment);
    EXPECT_EQ(installation.logMaxBytes, 2048);
    EXPECT_EQ(installation.logGenerations, 3);
    // A default object carries the values used when no key is set: with 9 generations beside the
    // current file, at most ten files of 8 MiB.
    const InstallationSettings defaults;
    EXPECT_EQ(defaults.logMaxBytes, 8 * 1024 * 1024);
    EXPECT_EQ(defaults.logGenerations, 9);
}

TEST(PersistentLog, AnEntryWithLineBreaksStaysOneRecord)
{
    testutil::TempDir home;
    PersistentLog log = logOfFolder(home, "");
    // Holds a lone carriage return, a pair with a line feed, a lone line feed, backslashes and a
    // control character.
    const QString entry = s("Erro Atualizando Aditivo: \rlinha 2\r\nlinha 3\nC:\\dados\\ledora.fdb\x01");
    log.record(PersistentLog::Severity::Warning, entry);
    log.record(PersistentLog::Severity::Info, s("seguinte"));

    const QStringList lines = linesOf(log.options().filePath);
    ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
    EXPECT_FALSE(testutil::readFileBytes(log.options().filePath).contains('\r'));
    EXPECT_TRUE(lines[0].contains(s(" warning ")));
    // In the raw string every escape is spelled out: a line feed is a backslash and an n. Real
    // backslashes are doubled, so that the "\\d" of the path cannot be taken for an escape.
    EXPECT_EQ(textOf(lines[0]), s(R"(Erro Atualizando Aditivo: \rlinha 2\r\nlinha 3\nC:\\dados\\ledora.fdb\x01)"));
    EXPECT_EQ(textOf(lines[1]), s("seguinte"));
}

TEST(PersistentLog, TimeStampsCarryTheOffsetFromUtc)
{
    // Seven milliseconds, which must be written as .007 to match the three digits of the pattern.
    const QDateTime utc(QDate(2024, 6, 28), QTime(12, 30, 5, 7), Qt::UTC);
    const QString stamp = PersistentLog::timeStamp(utc);
    EXPECT_TRUE(recordLine.match(stamp + s(" info x")).hasMatch()) << stamp.toStdString();
    // Compared as a moment and not as text, so the check holds whatever offset the stamp carries.
    EXPECT_EQ(QDateTime::fromString(stamp, Qt::ISODateWithMs).toUTC(), utc);
}

TEST(PersistentLog, SecretsNeverReachTheFile)
{
    testutil::TempDir home;
    PersistentLog log = logOfFolder(home, "");
    // Only the password is made known to the scrubber, before the record is written; the access
    // token in the record must be masked without its value having been given.
    log.scrubber().setSecret(s("PassAut"), s("s3cret pass"));
    log.record(PersistentLog::Severity::Info, s(R"({"access_token":"tok-0123456789","senha":"s3cret pass"})"));
    const QByteArray bytes = testutil::readFileBytes(log.options().filePath);
    EXPECT_FALSE(bytes.contains("s3cret")) << bytes.constData();
    EXPECT_FALSE(bytes.contains("tok-0123456789")) << bytes.constData();
    // The masks replace just the values: the keys, the quotes and the rest of the record remain
    // readable.
    EXPECT_TRUE(bytes.contains(R"({"access_token":"***","senha":"***"})")) << bytes.constData();
}

TEST(PersistentLog, AFailureIsReportedOnceAndAgainOnlyAfterTheLogRecovered)
{
    testutil::TempDir home;
    PersistentLog log = logOfFolder(home, "");
    QStringList reports;
    // Collects the messages, so that the number of reports can be followed through both failures.
    log.setFailureReporter([&](const QString &message) { reports << message; });

    // The log's folder is a file: nothing can be written under it.
    testutil::writeFileBytes(home.file(s("log")), "not a folder");
    log.record(PersistentLog::Severity::Info, s("um"));
    log.record(PersistentLog::Severity::Error, s("dois"));
    // Two records failed, but only the first failure is told.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains(home.file(s("log")))) << reports[0].toStdString();
    EXPECT_TRUE(reports[0].contains(s("O processamento continua"))) << reports[0].toStdString();

    // With the obstacle gone, the same log object must make its folder and file and write again,
    // without being set up anew.
    ASSERT_TRUE(QFile::remove(home.file(s("log"))));
    log.record(PersistentLog::Severity::Info, s("três"));
    // value(0) gives an empty string when there is no line, which textOf turns into a failure of
    // the test instead of an access out of range.
    EXPECT_EQ(textOf(linesOf(log.options().filePath).value(0)), s("três"));
    // The record written in between ended the first failure, so the same obstacle put back is a
    // new one and brings the second report.
    ASSERT_TRUE(QDir(home.file(s("log"))).removeRecursively());
    testutil::writeFileBytes(home.file(s("log")), "not a folder");
    log.record(PersistentLog::Severity::Info, s("quatro"));
    EXPECT_EQ(reports.size(), 2);
}

// A file opened on a descriptor, with the JOURNAL_STREAM value systemd would give for it.
struct StreamFile {
    explicit StreamFile(const QString &path)
        : descriptor(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC, 0600))
    {
        struct stat status { };
        EXPECT_EQ(::fstat(descriptor, &status), 0);
        // The device and inode numbers in decimal with a colon between them, the form in which
        // systemd names the stream.
        journalStream = s("%1:%2").arg(qulonglong(status.st_dev)).arg(qulonglong(status.st_ino));
    }
    ~StreamFile() { ::close(descriptor); }
    int descriptor;
    QString journalStream;
};

// Both files lie in the same folder, so their device numbers agree and the inode has to tell them
// apart. A value without an inode, one that is no pair at all and a missing variable all mean that
// there is no journal.
TEST(PersistentLog, TheJournalIsUsedOnlyWhenJournalStreamNamesTheDescriptorsFile)
{
    testutil::TempDir dir;
    const StreamFile stream(dir.file(s("stderr")));
    const StreamFile other(dir.file(s("other")));
    const auto matches = [&](const QString &value) {
        QProcessEnvironment environment;
        environment.insert(s("JOURNAL_STREAM"), value);
        return PersistentLog::isJournalStream(environment, stream.descriptor);
    };
    EXPECT_TRUE(matches(stream.journalStream));
    EXPECT_FALSE(matches(other.journalStream));
    EXPECT_FALSE(matches(s("8:")));
    EXPECT_FALSE(matches(s("garbage")));
    EXPECT_FALSE(PersistentLog::isJournalStream(QProcessEnvironment(), stream.descriptor));
}

// Under systemd the journal takes record() with its priority, one line each, and the file takes every record; a
// file that cannot be written is told in the journal once.
TEST(PersistentLog, TheJournalTakesRecordsWithTheirPriorityAndTheFileTakesEveryRecord)
{
    testutil::TempDir dir;
    // Declared before the log, so the descriptor is closed only after the log is destroyed.
    const StreamFile stream(dir.file(s("stderr")));
    // The options are filled in by hand, so the journal is on without JOURNAL_STREAM being
    // consulted.
    PersistentLog::Options options;
    options.journal = true;
    options.journalDescriptor = stream.descriptor;
    options.filePath = dir.file(s("log/veltrano.log"));
    PersistentLog log(options);
    QStringList reports;
    log.setFailureReporter([&](const QString &message) { reports << message; });

    log.record(PersistentLog::Severity::Info, s("Veltrano iniciado"));
    // recordInFile leaves the journal out: this text and "falhou" are missing from the journal's
    // bytes below but present in the file.
    log.recordInFile(PersistentLog::Severity::Info, s("Lendo tabelas de Aditivos"));
    log.record(PersistentLog::Severity::Warning, s("Erro: \rsem resposta"));
    log.recordInFile(PersistentLog::Severity::Error, s("falhou"));
    log.record(PersistentLog::Severity::Error, s("Ciclo automático terminou com falha: falhou"));
    // The prefixes are the syslog priorities: 6 for info, 4 for warning, 3 for error. The
    // journal's lines carry no time or level of their own, and the carriage return is escaped as
    // in the file.
    EXPECT_EQ(testutil::readFileBytes(dir.file(s("stderr"))),
        QByteArray("<6>Veltrano iniciado\n<4>Erro: \\rsem resposta\n<3>Ciclo automático terminou com falha: falhou\n"));
    QStringList levelsAndTexts;
    for (const QString &line : linesOf(options.filePath))
        levelsAndTexts << recordLine.match(line).captured(2) + u' ' + textOf(line);
    EXPECT_EQ(levelsAndTexts,
        (QStringList { s("info Veltrano iniciado"), s("info Lendo tabelas de Aditivos"),
            s(R"(warning Erro: \rsem resposta)"), s("error falhou"),
            s("error Ciclo automático terminou com falha: falhou") }));

    ASSERT_TRUE(QDir(dir.file(s("log"))).removeRecursively());
    testutil::writeFileBytes(dir.file(s("log")), "not a folder");
    ASSERT_EQ(::ftruncate(stream.descriptor, 0), 0);
    ASSERT_EQ(::lseek(stream.descriptor, 0, SEEK_SET), 0);
    // This record is not meant for the journal, yet its failure is told there with the priority of
    // an error. The next one fails in the file too and adds only its own line.
    log.recordInFile(PersistentLog::Severity::Info, s("Atualizando tabelas de Aditivos"));
    log.record(PersistentLog::Severity::Info, s("Ciclo automático concluído"));
    const QStringList journal = QString::fromUtf8(testutil::readFileBytes(dir.file(s("stderr")))).split(u'\n');
    // Two lines and the empty string that the split leaves after the last line break.
    ASSERT_EQ(journal.size(), 3) << journal.join(u'|').toStdString();
    EXPECT_TRUE(journal[0].startsWith(s("<3>Não foi possível gravar o registro de eventos em ") + options.filePath))
        << journal[0].toStdString();
    EXPECT_EQ(journal[1], s("<6>Ciclo automático concluído"));
    ASSERT_EQ(reports.size(), 1);
    // The failure reporter is still called when the journal is in use, with the same message
    // without the priority.
    EXPECT_EQ(u"<3>" + reports[0], journal[0]);
}

} // namespace
