// The mails to the operator against a real SMTP server on loopback (tests/console/smtp_server.py, aiosmtpd): what
// each event sends, at most one per kind per hour, and a server that refuses or hangs.

#include "app/log/PersistentLog.h"
#include "console/MailSender.h"
#include "console/OperatorAlerts.h"
#include "export/AdditionsInFlight.h"
#include "util/QtPrinters.h"
#include "util/TempDir.h"
#include "util/Utf8Text.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace veltrano;

namespace {

using testutil::s;

// The test server in one of its modes: accept, refuse, hang.
class SmtpServer {
public:
    // Returns only after the server has printed its port, so a mail sent afterwards finds it
    // listening. The checks are EXPECT because gtest's fatal assertions cannot be used in a
    // constructor; after a failure `port` stays 0 and the test goes on.
    explicit SmtpServer(const char *mode)
    {
        m_process.start(s("/usr/bin/python3"),
            { s(VELTRANO_TEST_SOURCE_DIR "/tests/console/smtp_server.py"), QString::fromLatin1(mode), journal() });
        EXPECT_TRUE(m_process.waitForStarted(10000));
        // Blocks until there is output, since `readLine` below does not wait for it.
        EXPECT_TRUE(m_process.waitForReadyRead(20000)) << m_process.readAllStandardError().toStdString();
        const QRegularExpressionMatch match
            = QRegularExpression(s("listening on (\\d+)")).match(QString::fromLatin1(m_process.readLine()));
        EXPECT_TRUE(match.hasMatch());
        port = match.captured(1).toInt();
    }
    // The process has to be gone before `m_folder` is destroyed, because the journal it writes
    // lies in that folder.
    ~SmtpServer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString journal() const { return m_folder.file(s("journal.jsonl")); }
    // Reads the journal afresh on each call, one JSON object per line. The newline after the last
    // entry leaves an empty piece in the split, which is skipped. Call it after `waitForMails`, or
    // mails still under way may be absent.
    QList<QJsonObject> entries() const
    {
        QList<QJsonObject> list;
        for (const QByteArray &line : testutil::readFileBytes(journal()).split('\n')) {
            if (!line.isEmpty())
                list << QJsonDocument::fromJson(line).object();
        }
        return list;
    }
    QStringList subjects() const
    {
        QStringList list;
        for (const QJsonObject &entry : entries())
            list << entry.value(s("subject")).toString();
        return list;
    }
    int port = 0;

private:
    testutil::TempDir m_folder;
    QProcess m_process;
};

MailSender::Settings mailTo(const SmtpServer &server)
{
    MailSender::Settings settings;
    settings.server = s("smtp://127.0.0.1:%1").arg(server.port);
    settings.from = s("veltrano@firma.example");
    settings.to = { s("operador@firma.example"), s("chefe@firma.example") };
    // Short limits, so that the test with the hanging server ends within seconds.
    settings.connectTimeoutSeconds = 3;
    settings.timeoutSeconds = 3;
    return settings;
}

// A log, a program folder and a clock the test moves.
struct World {
    World()
        : log(PersistentLog::Options { folder.file(s("veltrano.log")) })
    {
    }
    QString logText() const { return QString::fromUtf8(testutil::readFileBytes(folder.file(s("veltrano.log")))); }
    // The lambda keeps a pointer to this object, so the `World` must stay in place and outlive the
    // alerts that use the clock. The tests ensure it by declaring `world` before `alerts`. Moving
    // `now` takes effect at the next call.
    OperatorAlerts::Clock clock()
    {
        return [this] { return now; };
    }
    // Stores the record in the folder the alerts are given. `addition` is the second part of the
    // key, so 11 shows up in a mail as 7001/11/3/1. `sentAt` takes the real time, not the test's
    // `now`.
    void putInDoubt(qint64 addition) const
    {
        InFlightAddition record;
        record.key = { 7001, addition, 3, 1 };
        record.state = InFlightAddition::State::InDoubt;
        record.sentAt = QDateTime::currentDateTime();
        record.merchantName = s("Confecções Araújo");
        record.reason = s("o documento foi enviado e a plataforma não respondeu");
        AdditionsInFlight(folder.path()).put(record);
    }
    // Must be declared before `log`: members are initialised in this order, and the log's path is
    // taken from the folder.
    testutil::TempDir folder;
    PersistentLog log;
    QDateTime now = QDateTime(QDate(2027, 1, 4), QTime(9, 0), Qt::UTC);
};

} // namespace

TEST(Mail, EachEventOncePerKindPerHourWithWhatToDo)
{
    SmtpServer server("accept");
    World world;
    // Counted in seconds from the start: at 0 addition 11 is mailed; at 600 addition 12 waits and
    // the first failed cycle is mailed; at 1800 nothing goes out; at 5400 both 12 and the hour of
    // failures do. Recovery, duplicate and suspension then follow at that same moment, seven mails
    // in all.
    OperatorAlerts alerts(mailTo(server), world.log, world.folder.path(), s("http://127.0.0.1:8731/"), world.clock());
    ASSERT_TRUE(alerts.mails());

    world.putInDoubt(11);
    alerts.cycleEnded(true, {});
    alerts.cycleEnded(true, {}); // the same addition: nothing new
    world.putInDoubt(12);
    world.now = world.now.addSecs(600);
    alerts.cycleEnded(true, {}); // new, but within the hour of the last mail of its kind: it waits
    // Sent although a mail about doubts went out ten minutes before, because each kind has its own
    // hour.
    alerts.cycleEnded(false, s("O banco de dados não respondeu"));
    world.now = world.now.addSecs(1200);
    alerts.cycleEnded(false, s("O banco de dados não respondeu")); // failing, not for an hour yet
    // The cycles have now been failing for 1200 + 3600 = 4800 seconds, and the doubts' last mail
    // is 5400 seconds old.
    world.now = world.now.addSecs(3600);
    // Failing for an hour: again; and the hour of the doubts' mail is over, so 12 goes now.
    alerts.cycleEnded(false, s("O banco de dados não respondeu"));
    alerts.cycleEnded(true, {}); // recovered
    alerts.duplicateFound(s("O aditivo 7001/11/3/1 está duas vezes na plataforma"));
    // Another addition but the same kind at the same moment, so it brings no second mail.
    alerts.duplicateFound(s("O aditivo 7001/12/3/1 está duas vezes na plataforma"));
    alerts.exportSuspended(s("10 aditivos em dúvida: o envio parou"));
    // Mails go out in the background; without this wait the journal could be read before the last
    // of them arrives.
    alerts.waitForMails();

    EXPECT_EQ(server.subjects(),
        QStringList(
            { s("Veltrano: aditivo em dúvida"), s("Veltrano: o último ciclo falhou"), s("Veltrano: aditivo em dúvida"),
                s("Veltrano: os ciclos falham há uma hora"), s("Veltrano: os ciclos voltaram a funcionar"),
                s("Veltrano: alarme de aditivo em duplicidade"), s("Veltrano: envio de aditivos suspenso") }));
    const QList<QJsonObject> mails = server.entries();
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(mails.size(), 7);
    EXPECT_TRUE(mails[2].value(s("body")).toString().contains(s("7001/12/3/1")));
    // The later mail names only what is new; addition 11 was already reported in the first.
    EXPECT_FALSE(mails[2].value(s("body")).toString().contains(s("7001/11/3/1")));
    const QString doubt = mails[0].value(s("body")).toString();
    EXPECT_TRUE(doubt.contains(s("7001/11/3/1 (cedente 3 Confecções Araújo"))) << doubt.toStdString();
    EXPECT_FALSE(doubt.contains(s("7001/12/3/1"))) << doubt.toStdString();
    EXPECT_TRUE(doubt.contains(s("O que fazer:"))) << doubt.toStdString();
    EXPECT_TRUE(doubt.contains(s("http://127.0.0.1:8731/"))) << doubt.toStdString();
    EXPECT_TRUE(mails[1].value(s("body")).toString().contains(s("O banco de dados não respondeu")));
    // Both recipients share one message, which is why the journal has seven entries and not
    // fourteen.
    EXPECT_EQ(mails[0].value(s("to")).toArray().size(), 2);
}

TEST(Mail, LoginRefusedWhenTheRecordAppears)
{
    SmtpServer server("accept");
    World world;
    OperatorAlerts alerts(mailTo(server), world.log, world.folder.path(), {}, world.clock());
    QDir().mkpath(world.folder.file(s("log")));
    // The record has to exist before the cycle ends, since that is the call expected to notice it.
    testutil::writeFileBytes(world.folder.file(s("log/login-recusado.txt")), "refused\n");
    alerts.cycleEnded(false, s("A plataforma recusou o login"));
    alerts.waitForMails();
    // Looks only for this subject among those received, leaving open whether the failed cycle
    // brings a mail of its own.
    EXPECT_TRUE(server.subjects().contains(s("Veltrano: login na plataforma recusado")))
        << server.subjects().join(u',').toStdString();
}

TEST(Mail, ARefusingServerIsLoggedOnceAnHourAndNeverRetried)
{
    SmtpServer server("refuse");
    World world;
    OperatorAlerts alerts(mailTo(server), world.log, world.folder.path(), {}, world.clock());
    alerts.cycleEnded(false, s("falha um"));
    alerts.waitForMails();
    // A different kind from the first, so the hourly limit on mails does not hold it back and the
    // server really is tried again. The clock has not moved, so the log's own hourly limit is what
    // keeps the count at one.
    alerts.duplicateFound(s("duplicado"));
    alerts.waitForMails();
    // Two mails, each tried once (its first recipient refused ends it), one failure in the log.
    EXPECT_EQ(server.entries().size(), 2);
    EXPECT_EQ(world.logText().count(s("não pôde ser enviado")), 1) << world.logText().toStdString();
    // One second past the hour, so the next failure may be logged again.
    world.now = world.now.addSecs(3601);
    alerts.exportSuspended(s("suspenso"));
    alerts.waitForMails();
    EXPECT_EQ(world.logText().count(s("não pôde ser enviado")), 2) << world.logText().toStdString();
}

TEST(Mail, AHangingServerHoldsNoJobAndEndsAtItsTimeout)
{
    SmtpServer server("hang");
    World world;
    OperatorAlerts alerts(mailTo(server), world.log, world.folder.path(), {}, world.clock());
    alerts.cycleEnded(false, s("falha"));
    // The cycle's end returned while the server holds the mail.
    EXPECT_FALSE(world.logText().contains(s("não pôde ser enviado")));
    // Returns only when the attempt has run into the three-second limit from `mailTo`; the failure
    // is in the log from then on.
    alerts.waitForMails();
    EXPECT_TRUE(world.logText().contains(s("não pôde ser enviado"))) << world.logText().toStdString();
    EXPECT_EQ(server.entries().size(), 1);
}

TEST(Mail, NoServerNoMailAndAnIncompleteSettingIsSaid)
{
    World world;
    EXPECT_FALSE(OperatorAlerts(MailSender::Settings {}, world.log, world.folder.path(), {}).mails());
    MailSender::Settings incomplete;
    incomplete.server = s("smtp://127.0.0.1:25");
    // Server and sender are set but no recipient. Unlike the wholly empty settings above, this is
    // logged, with the name of the setting that is empty.
    incomplete.from = s("veltrano@firma.example");
    EXPECT_FALSE(OperatorAlerts(incomplete, world.log, world.folder.path(), {}).mails());
    EXPECT_TRUE(world.logText().contains(s("\"MailTo\" está vazio"))) << world.logText().toStdString();
    MailSender::Settings wrongScheme = incomplete;
    // The recipient is filled in, so the scheme is the only thing left for `problem` to object to.
    wrongScheme.to = { s("a@b.example") };
    wrongScheme.server = s("http://127.0.0.1:25");
    EXPECT_TRUE(wrongScheme.problem().has_value());
}

TEST(Mail, TheMessageKeepsHeadersAndBodyApart)
{
    MailSender::Settings settings;
    // Line breaks in the sender and in the subject would each start a header of their own if they
    // were copied through.
    settings.from = s("veltrano@firma.example\r\nBcc: intruso@example.com");
    settings.to = { s("operador@firma.example") };
    const QByteArray message
        = MailSender::message(settings, s("Assunto com acentuação\r\nBcc: x@y"), s("linha\n.\nfim"));
    // Headers end at the first blank line. The search for Bcc includes the line break before it,
    // so the word may remain inside another header's value but may not begin a line.
    const QByteArray headers = message.first(message.indexOf("\r\n\r\n"));
    EXPECT_FALSE(headers.contains("\r\nBcc:")) << headers.toStdString();
    // A subject with accents travels as a Base64 encoded word, since plain headers are ASCII.
    EXPECT_TRUE(headers.contains("Subject: =?UTF-8?B?")) << headers.toStdString();
    // Bare newlines become CRLF, and a final one is added. The line holding a single dot is sent
    // as two, because in SMTP a dot alone on its line ends the message and "fim" would be lost.
    EXPECT_TRUE(message.endsWith("\r\n\r\nlinha\r\n..\r\nfim\r\n")) << message.toStdString();
}
