// Additions whose document went to the platform without an outcome the program could read: held in doubt instead
// of posted again, until the operator says whether the platform has them.

#include "cycle/ProcessingCycle.h"
#include "export/Addition.h"
#include "export/AdditionDoubts.h"
#include "export/AdditionsInFlight.h"
#include "export/ExportTestSupport.h"
#include "util/QtPrinters.h"
#include "util/TempDir.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace veltrano;
using namespace exporttest;

namespace {

void shortenRequestTimeOut(testutil::JobFixture &f)
{
    HttpOptions http;
    http.connectTimeoutSeconds = 2;
    http.requestTimeoutSeconds = 2;
    f.rest->client.setOptions(http);
}

bool logHas(const testutil::JobFixture &f, const QString &part)
{
    for (const QString &entry : f.host.log) {
        if (entry.contains(part))
            return true;
    }
    return false;
}

} // namespace

// The platform never answers a document it received whole: the program cannot know whether it took it, so the
// addition is held (its row marked in flight), told, and not sent again by later runs; automatic cycles pause
// after it; once the operator releases it, it goes out once.
TEST(AdditionsInDoubt, ADocumentWithoutAnAnswerIsHeldUntilTheOperatorReleasesIt)
{
    testutil::JobFixtureOptions options;
    options.platform.faults = R"({"rules": [{"resource": "titles/add", "nth": 1, "hang": true}]})";
    testutil::JobFixture f(options);
    insertAdditions(f, 2, 1);
    shortenRequestTimeOut(f);
    PauseClock clock(f);
    const AdditionsInFlight inFlight(f.programFolder());

    runCycle(*f.ctx, CycleMode::Automatic);
    ASSERT_EQ(f.host.messages.size(), 1);
    EXPECT_TRUE(f.host.messages.first().startsWith(QStringLiteral("Erro: "))) << f.host.messages.first().toStdString();
    std::optional<InFlightAddition> record = inFlight.find(keyOf(1));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->state, InFlightAddition::State::InDoubt);
    EXPECT_TRUE(logHas(f, QStringLiteral("Aditivo Nº: 1 (borderô 7, cedente 1) em dúvida desde")));
    EXPECT_TRUE(additionState(f, 7, 1).uuidIsNull);
    EXPECT_EQ(additionState(f, 7, 1).atualizadoWeb, QStringLiteral("E")) << "marked in flight in its row";
    // One outage, one doubt: the next addition waits for the next cycle, pending and without a record.
    EXPECT_TRUE(additionState(f, 7, 2).uuidIsNull) << "sent after the doubt";
    EXPECT_FALSE(inFlight.find(keyOf(2)).has_value());
    EXPECT_TRUE(logHas(f, QStringLiteral("os aditivos que faltam (1) não são enviados neste ciclo")));
    // What the monitors are told: the second addition is still to be sent, the first is held.
    const CycleFigures first = f.host.cycleFigures();
    EXPECT_EQ(first.pendingSelected, std::optional<int>(2));
    EXPECT_EQ(first.additionsLeftInFlight, 1);
    EXPECT_EQ(first.pendingLeft(), std::optional<int>(1));
    EXPECT_EQ(first.additionsInDoubt, std::optional<int>(1));

    // The automatic cycles pause after a doubt: nothing is sent during the pause, and it is said once.
    runCycle(*f.ctx, CycleMode::Automatic);
    runCycle(*f.ctx, CycleMode::Automatic);
    EXPECT_EQ(additionsSent(*f.sim), 1) << "sent during the pause";
    EXPECT_EQ(f.host.alarms.filter(QStringLiteral("Nenhum aditivo é enviado agora: pausa depois de 1 ciclo")).size(), 1)
        << f.host.alarms.join(u'\n').toStdString();
    EXPECT_FALSE(f.host.cycleFigures().exportSuspended.isEmpty());

    for (int run = 0; run < 2; ++run) {
        clock.advance(std::chrono::minutes(2));
        f.host.messages.clear();
        runCycle(*f.ctx, CycleMode::Automatic);
        EXPECT_TRUE(f.host.messages.isEmpty());
        EXPECT_TRUE(logHas(f, QStringLiteral("Aditivo Nº: 1 (borderô 7, cedente 1) em dúvida desde")))
            << "told in every run";
        EXPECT_EQ(f.host.cycleFigures().pendingSelected, std::optional<int>(1 - run)) << "a marked row is not pending";
        EXPECT_EQ(f.host.cycleFigures().pendingLeft(), std::optional<int>(0)) << "in doubt, not pending";
        EXPECT_EQ(f.host.cycleFigures().additionsInDoubt, std::optional<int>(1));
        EXPECT_TRUE(f.host.cycleFigures().exportSuspended.isEmpty());
    }
    EXPECT_EQ(additionState(f, 7, 2).atualizadoWeb, QStringLiteral("S")) << "the cycle after the pause sent it";
    EXPECT_FALSE(inFlight.find(keyOf(2)).has_value()) << "a written-back addition leaves no record";
    EXPECT_EQ(additionsSent(*f.sim), 2) << "held: not sent again";

    // Releasing it needs it to be in doubt; it is then pending again as it was, and goes out once.
    EXPECT_THROW(releaseAdditionInDoubt(*f.connection, inFlight, keyOf(2)), InFlightStoreError);
    releaseAdditionInDoubt(*f.connection, inFlight, keyOf(1));
    EXPECT_TRUE(additionState(f, 7, 1).atualizadoWeb.isEmpty()) << "the value the row had before the mark";
    runCycle(*f.ctx, CycleMode::Automatic);
    EXPECT_EQ(additionsSent(*f.sim), 3);
    EXPECT_EQ(additionState(f, 7, 1).uuid, identifierAnswered(*f.sim, 3));
    EXPECT_TRUE(inFlight.all().isEmpty());
}

// The platform took the document but its answer came after the time-out: held, and the operator marks it as on
// the platform with the identifier the platform shows; the next run writes that back and sends nothing.
TEST(AdditionsInDoubt, AnAnswerThatCameTooLateIsMarkedOnThePlatformByTheOperator)
{
    testutil::JobFixtureOptions options;
    options.platform.faults = R"({"rules": [{"resource": "titles/add", "nth": 1, "delay_ms": 3500}]})";
    testutil::JobFixture f(options);
    insertAdditions(f, 1, 1);
    shortenRequestTimeOut(f);
    const AdditionsInFlight inFlight(f.programFolder());

    runCycle(*f.ctx, CycleMode::Automatic);
    ASSERT_EQ(inFlight.find(keyOf(1)).value_or(InFlightAddition {}).state, InFlightAddition::State::InDoubt);
    // The platform finishes the request the program gave up on (a bound of 20 s: a loaded machine is slow).
    QString identifier;
    for (int wait = 0; wait < 400 && identifier.isEmpty(); ++wait) {
        QThread::msleep(50);
        identifier = identifierAnswered(*f.sim, 1);
    }
    ASSERT_EQ(identifier.size(), 36);

    EXPECT_THROW(answerAdditionOnPlatform(*f.connection, inFlight, keyOf(1), QStringLiteral("not-an-identifier")),
        InFlightStoreError);
    // The title's balance and the buyer's address change before and after the answer, as they do in the normal
    // course of business: the answer is still written.
    executeStatement(*f.connection, Statement({ QStringLiteral("update movimento_geral set saldo = saldo / 2") }));
    answerAdditionOnPlatform(*f.connection, inFlight, keyOf(1), identifier);
    executeStatement(*f.connection, Statement({ QStringLiteral("update sacados set endereco = 'Outra Rua, 1'") }));
    runCycle(*f.ctx, CycleMode::Automatic);
    EXPECT_EQ(additionsSent(*f.sim), 1);
    const AdditionState state = additionState(f, 7, 1);
    EXPECT_EQ(state.uuid, identifier);
    EXPECT_EQ(state.atualizadoWeb, QStringLiteral("S"));
    EXPECT_TRUE(logHas(f, QStringLiteral("marcado como enviado com o UUID ") + identifier));
    EXPECT_TRUE(inFlight.all().isEmpty());

    runCycle(*f.ctx, CycleMode::Automatic);
    EXPECT_EQ(additionsSent(*f.sim), 1);
}

// A request that never reached the platform (nothing listens at its address) is no doubt: the addition stays
// pending, with no record, and goes out with the next run, as before.
TEST(AdditionsInDoubt, ARequestThatNeverReachedThePlatformLeavesTheAdditionPending)
{
    // The login of the run reaches the stand-in; every later request goes to a port where nothing listens.
    class PlatformGoneAfterLogin : public testutil::RecordingHost {
    public:
        PlatformLogin platformLogin() const override
        {
            PlatformLogin address = login;
            if (calls++ > 0)
                address.baseUrl = QStringLiteral("http://127.0.0.1:1/api/v1/");
            return address;
        }
        mutable int calls = 0;
    };
    testutil::JobFixture f;
    insertAdditions(f, 1, 1);
    PlatformGoneAfterLogin host;
    host.login = f.host.login;
    JobContext ctx { *f.connection, *f.rest, host, f.env };

    runCycle(ctx, CycleMode::Automatic);
    ASSERT_FALSE(host.messages.isEmpty());
    EXPECT_TRUE(host.messages.last().startsWith(QStringLiteral("Erro: "))) << host.messages.last().toStdString();
    EXPECT_TRUE(AdditionsInFlight(f.programFolder()).all().isEmpty());
    EXPECT_TRUE(additionState(f, 7, 1).uuidIsNull);
    EXPECT_TRUE(additionState(f, 7, 1).atualizadoWeb.isEmpty()) << "the mark is put back: nothing left";

    runCycle(*f.ctx, CycleMode::Automatic);
    EXPECT_EQ(additionState(f, 7, 1).uuid, identifierAnswered(*f.sim, 1));
}

// A record left "sending" by a program that ended in the middle of a request (killed, power cut) holds its
// addition in doubt; one whose addition the database no longer has pending is dropped. These records come from a
// version that did not mark rows: the row takes the mark once, so no other installation sends it.
TEST(AdditionsInDoubt, ARecordLeftBySendingProgramThatEndedHoldsItsAddition)
{
    testutil::JobFixture f;
    insertAdditions(f, 2, 1);
    f.rows->insert(DemoAddition { pendingAddition(7, 3, 1) });
    ASSERT_EQ(executeStatement(*f.connection,
                  Statement({ QStringLiteral("update aditivos set uuid = '00000000-0000-4000-8000-000000000003', "
                                             "atualizado_web = 'S' where aditivo = 3") })),
        1);
    const AdditionsInFlight inFlight(f.programFolder());
    for (int n : { 1, 3 }) {
        InFlightAddition left;
        left.key = keyOf(n);
        left.sentAt = QDateTime::currentDateTime();
        inFlight.put(left);
    }

    runCycle(*f.ctx, CycleMode::Automatic);

    EXPECT_EQ(additionsSent(*f.sim), 1) << "only addition 2 goes out";
    EXPECT_EQ(additionState(f, 7, 2).atualizadoWeb, QStringLiteral("S"));
    EXPECT_TRUE(additionState(f, 7, 1).uuidIsNull);
    EXPECT_EQ(additionState(f, 7, 1).atualizadoWeb, QStringLiteral("E"));
    const QList<InFlightAddition> left = inFlight.all();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().key, keyOf(1));
    EXPECT_EQ(left.first().state, InFlightAddition::State::InDoubt);
    EXPECT_TRUE(left.first().markedInDatabase);
    EXPECT_FALSE(left.first().reason.isEmpty());
}

// The platform took the addition and both write-backs failed: the record keeps the identifier, and the next run
// writes it back instead of sending the addition again.
TEST(AdditionsInDoubt, AnAcceptedAdditionThatCouldNotBeWrittenBackIsWrittenByTheNextRun)
{
    testutil::JobFixture f;
    insertAdditions(f, 1, 1);
    executeStatement(*f.connection,
        Statement({ QStringLiteral("create exception e_bloqueado 'aditivo bloqueado para alteracao'") }));
    executeStatement(*f.connection,
        Statement({ QStringLiteral("create trigger tg_bloqueia for aditivos before update as begin"),
            QStringLiteral("  if (new.uuid is not null) then exception e_bloqueado;"), QStringLiteral("end") }));

    runCycle(*f.ctx, CycleMode::Automatic);
    ASSERT_EQ(f.host.messages.size(), 1);
    EXPECT_TRUE(f.host.messages.first().startsWith(QStringLiteral("Erro Atualizando Aditivo: \r")));
    const std::optional<InFlightAddition> record = AdditionsInFlight(f.programFolder()).find(keyOf(1));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->state, InFlightAddition::State::OnPlatform);
    EXPECT_EQ(record->identifier, identifierAnswered(*f.sim, 1));

    executeStatement(*f.connection, Statement({ QStringLiteral("drop trigger tg_bloqueia") }));
    runCycle(*f.ctx, CycleMode::Automatic);
    EXPECT_EQ(additionsSent(*f.sim), 1);
    EXPECT_EQ(additionState(f, 7, 1).uuid, identifierAnswered(*f.sim, 1));
    EXPECT_TRUE(AdditionsInFlight(f.programFolder()).all().isEmpty());
}

// A record that cannot be read names its addition by its file name: that addition is held, never trusted.
TEST(AdditionsInDoubt, AnUnreadableRecordHoldsTheAdditionItsNameNames)
{
    testutil::JobFixture f;
    insertAdditions(f, 1, 1);
    const AdditionsInFlight inFlight(f.programFolder());
    ASSERT_TRUE(QDir().mkpath(inFlight.folder()));
    testutil::writeFileBytes(inFlight.folder() + QStringLiteral("/Aditivo-7-1-1-1.txt"), "\x01garbage");

    runCycle(*f.ctx, CycleMode::Automatic);
    EXPECT_EQ(additionsSent(*f.sim), 0);
    const QList<InFlightAddition> records = inFlight.all();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().key, keyOf(1));
    EXPECT_EQ(records.first().state, InFlightAddition::State::InDoubt);
}

// A record is one value a line: a merchant name or a reason that carries line breaks (a peer's message often
// does) is kept on its line, each run of breaks one blank, and the fields after it still read.
TEST(AdditionsInDoubt, ValuesWithLineBreaksStayOnTheirLineOfTheRecord)
{
    testutil::TempDir folder;
    const AdditionsInFlight inFlight(folder.path());
    InFlightAddition record;
    record.key = keyOf(4);
    record.state = InFlightAddition::State::InDoubt;
    record.sentAt = QDateTime::currentDateTime();
    record.merchantName = QStringLiteral("Comércio\r\nSão João");
    record.titleCount = 5;
    record.reason = QStringLiteral("tempo esgotado\n\nsem resposta\r");
    inFlight.put(record);

    const QList<InFlightAddition> read = inFlight.all();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first().merchantName, QStringLiteral("Comércio São João"));
    EXPECT_EQ(read.first().reason, QStringLiteral("tempo esgotado sem resposta "));
    EXPECT_EQ(read.first().titleCount, 5);
    EXPECT_EQ(read.first().state, InFlightAddition::State::InDoubt);
}

namespace {

InFlightAddition heldInDoubt(int number)
{
    InFlightAddition record;
    record.key = keyOf(number);
    record.state = InFlightAddition::State::InDoubt;
    record.sentAt = QDateTime::currentDateTime();
    record.reason = QStringLiteral("o documento foi enviado e a plataforma não respondeu");
    return record;
}

// The number of a process that has ended.
qint64 endedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

// The folder is the operator's too: what lies in it besides the program's records (copies, notes, a folder, the
// temporary file of a write that a death cut short) neither blocks an addition nor fails the others.
TEST(AdditionsInDoubt, TheFolderOfRecordsIsReadForgivingly)
{
    testutil::TempDir home;
    const AdditionsInFlight inFlight(home.path());
    inFlight.put(heldInDoubt(1));
    const QByteArray inDoubtBytes = testutil::readFileBytes(inFlight.folder() + QStringLiteral("/Aditivo-7-1-1-1.txt"));
    const QString dead = QString::number(endedProcess());
    const QString living = QString::number(::getpid());

    enum Outcome { Ignored, TemporaryRemoved, TemporaryKept };
    const struct {
        const char *name;
        Outcome outcome;
    } others[] = {
        { "Aditivo-7-2-1-1 (copy).txt", Ignored }, // a copy of a record in doubt: addition 2 is not held
        { "Aditivo-7-3-1-1.txt.bak", Ignored },
        { "Aditivo-07-4-1-1.txt", Ignored }, // reads as a key, but is not the program's spelling of one
        { "Aditivo-7-5-1.txt", Ignored }, { "leia-me.txt", Ignored },
        { "Aditivo-7-6-1-1.txt.tmp-DEAD-0", TemporaryRemoved },
        { "Aditivo-7-6-1-1.txt.tmp-DEAD-novo0", TemporaryRemoved },
        { "Aditivo-7-7-1-1.txt.tmp-LIVING-3", TemporaryKept }, // a write in progress
    };
    for (const auto &other : others) {
        QString name = QString::fromUtf8(other.name);
        name.replace(QStringLiteral("DEAD"), dead).replace(QStringLiteral("LIVING"), living);
        testutil::writeFileBytes(QDir(inFlight.folder()).filePath(name), inDoubtBytes);
    }
    // A folder of a record's name holds its own addition, and only that one.
    ASSERT_TRUE(QDir().mkpath(inFlight.folder() + QStringLiteral("/Aditivo-7-8-1-1.txt")));

    QStringList notes;
    const QList<InFlightAddition> records = inFlight.all(&notes);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].key, keyOf(1));
    EXPECT_EQ(records[0].state, InFlightAddition::State::InDoubt);
    EXPECT_EQ(records[1].key, keyOf(8));
    EXPECT_EQ(records[1].state, InFlightAddition::State::InDoubt);
    EXPECT_TRUE(records[1].reason.contains(QStringLiteral("é uma pasta"))) << records[1].reason.toStdString();
    EXPECT_EQ(inFlight.find(keyOf(8)).value_or(InFlightAddition {}).state, InFlightAddition::State::InDoubt);
    EXPECT_FALSE(inFlight.find(keyOf(2)).has_value());

    const QStringList left = namesIn(inFlight.folder());
    for (const auto &other : others) {
        QString name = QString::fromUtf8(other.name);
        name.replace(QStringLiteral("DEAD"), dead).replace(QStringLiteral("LIVING"), living);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(left.contains(name), other.outcome != TemporaryRemoved);
        EXPECT_EQ(notes.filter(name).size(), other.outcome == Ignored ? 1 : 0) << notes.join(u'\n').toStdString();
    }
    EXPECT_EQ(notes.size(), 5);
    notes.clear();
    inFlight.all(&notes);
    EXPECT_TRUE(notes.isEmpty()) << "told once, not at every cycle: " << notes.join(u'\n').toStdString();

    // A record cannot be written over the folder, nor can the folder be removed: the operator is told.
    EXPECT_FALSE(inFlight.putNew(heldInDoubt(8)));
    EXPECT_THROW(inFlight.remove(keyOf(8)), InFlightStoreError);
}

// In a cycle: a copy of a record does not keep its addition from going out; a folder of a record's name holds
// that addition, and the others go out.
TEST(AdditionsInDoubt, OddEntriesOfTheFolderHoldNoOtherAddition)
{
    testutil::JobFixture f;
    insertAdditions(f, 3, 1);
    const AdditionsInFlight inFlight(f.programFolder());
    inFlight.put(heldInDoubt(1));
    ASSERT_TRUE(QFile::rename(inFlight.folder() + QStringLiteral("/Aditivo-7-1-1-1.txt"),
        inFlight.folder() + QStringLiteral("/Aditivo-7-1-1-1 (copy).txt")));
    ASSERT_TRUE(QDir().mkpath(inFlight.folder() + QStringLiteral("/Aditivo-7-2-1-1.txt")));

    runCycle(*f.ctx, CycleMode::Automatic);
    EXPECT_EQ(additionState(f, 7, 1).atualizadoWeb, QStringLiteral("S"));
    EXPECT_TRUE(additionState(f, 7, 2).uuidIsNull);
    EXPECT_EQ(additionState(f, 7, 3).atualizadoWeb, QStringLiteral("S"));
    EXPECT_EQ(additionsSent(*f.sim), 2);
    EXPECT_TRUE(logHas(f, QStringLiteral("Aditivo Nº: 2 (borderô 7, cedente 1) em dúvida desde")));
}

// A new record never replaces one that is there, whatever it says; the digest of the document it announces is
// kept, and a record written before digests were kept reads with none.
TEST(AdditionsInDoubt, ANewRecordNeverReplacesAnExistingOne)
{
    testutil::TempDir home;
    const AdditionsInFlight inFlight(home.path());
    InFlightAddition sending;
    sending.key = keyOf(1);
    sending.sentAt = QDateTime::currentDateTime();
    sending.documentDigest = documentDigestOf(QStringLiteral("Aditivo Nº 1: ação"));
    EXPECT_EQ(
        sending.documentDigest, QStringLiteral("80e7f95d349a83f0b24481004a42e7542a12abd63cd4b1f82dfbfc4b1f381bd0"))
        << "SHA-256 of the UTF-8 bytes";

    ASSERT_TRUE(inFlight.putNew(sending));
    EXPECT_EQ(inFlight.find(keyOf(1)).value_or(InFlightAddition {}).documentDigest, sending.documentDigest);

    inFlight.put(heldInDoubt(1));
    EXPECT_FALSE(inFlight.putNew(sending));
    EXPECT_EQ(inFlight.find(keyOf(1)).value_or(InFlightAddition {}).state, InFlightAddition::State::InDoubt);
    EXPECT_EQ(namesIn(inFlight.folder()), QStringList { QStringLiteral("Aditivo-7-1-1-1.txt") })
        << "no staging file left";

    testutil::writeFileBytes(inFlight.folder() + QStringLiteral("/Aditivo-7-2-1-1.txt"),
        "[Aditivo]\nAditivo=7/2/1/1\nEstado=em dúvida\nEnviado=2026-01-05T10:00:00.000\nMotivo=antigo\n");
    const std::optional<InFlightAddition> old = inFlight.find(keyOf(2));
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->state, InFlightAddition::State::InDoubt);
    EXPECT_TRUE(old->documentDigest.isEmpty());
}

// Nothing but an identifier of the platform's form, in its lower-case spelling, is ever kept to be written into
// the 46-character column: not from the program, not from the operator, not from a record edited by hand.
TEST(AdditionsInDoubt, OnlyThePlatformsFormOfAnIdentifierIsKept)
{
    testutil::TempDir home;
    const AdditionsInFlight inFlight(home.path());
    InFlightAddition taken = heldInDoubt(1);
    taken.state = InFlightAddition::State::OnPlatform;
    taken.identifier = QStringLiteral("ABCDEF01-2345-6789-ABCD-EF0123456789");
    inFlight.put(taken);
    EXPECT_EQ(inFlight.find(keyOf(1))->identifier, QStringLiteral("abcdef01-2345-6789-abcd-ef0123456789"));
    taken.identifier = QStringLiteral("abcdef01-2345-6789-abcd-ef0123456789-and-more");
    EXPECT_THROW(inFlight.put(taken), InFlightStoreError);

    const struct {
        const char *uuidLine;
        bool held; // read in doubt instead of trusted
    } edited[] = {
        { "UUID=", false },
        { "UUID=Abcdef01-2345-6789-abcd-ef0123456789", false },
        { "UUID=abcdef01-2345-6789-abcd-ef0123456789aaaaaaaaaaa", true },
        { "UUID=não sei", true },
        { "UUID=abcdef01234567890abcdef0123456789012", true },
    };
    for (const auto &e : edited) {
        SCOPED_TRACE(e.uuidLine);
        testutil::writeFileBytes(inFlight.folder() + QStringLiteral("/Aditivo-7-2-1-1.txt"),
            QByteArray("[Aditivo]\nAditivo=7/2/1/1\nEstado=na plataforma\n") + e.uuidLine + "\n");
        const InFlightAddition read = inFlight.find(keyOf(2)).value();
        EXPECT_EQ(read.state, e.held ? InFlightAddition::State::InDoubt : InFlightAddition::State::OnPlatform);
        if (!e.held) {
            EXPECT_EQ(read.identifier, QString::fromUtf8(e.uuidLine).mid(5).toLower());
        }
    }
}

// The operator's "on the platform" is stored lower-case, refused when another record holds the identifier, and
// may be corrected or taken back until a cycle writes it; the program's own "on the platform" may not.
TEST(AdditionsInDoubt, TheOperatorsAnswerIsCheckedAndCanBeTakenBack)
{
    testutil::JobFixture f;
    insertAdditions(f, 3, 1);
    const AdditionsInFlight inFlight(f.programFolder());
    inFlight.put(heldInDoubt(1));
    inFlight.put(heldInDoubt(2));
    InFlightAddition taken = heldInDoubt(3);
    taken.state = InFlightAddition::State::OnPlatform;
    taken.identifier = QStringLiteral("33333333-3333-4333-8333-333333333333");
    inFlight.put(taken);

    answerAdditionOnPlatform(
        *f.connection, inFlight, keyOf(1), QStringLiteral(" 6F1C2A9E-0D4B-4C55-9A77-31E0B2C4D5E6 "));
    std::optional<InFlightAddition> marked = inFlight.find(keyOf(1));
    EXPECT_EQ(marked->identifier, QStringLiteral("6f1c2a9e-0d4b-4c55-9a77-31e0b2c4d5e6"));
    EXPECT_TRUE(marked->answeredByOperator);
    EXPECT_EQ(additionState(f, 7, 1).atualizadoWeb, QStringLiteral("E")) << "nobody sends it before it is written";

    for (const char *heldElsewhere :
        { "6f1c2a9e-0d4b-4c55-9a77-31E0B2C4D5E6", "33333333-3333-4333-8333-333333333333" }) {
        SCOPED_TRACE(heldElsewhere);
        try {
            answerAdditionOnPlatform(*f.connection, inFlight, keyOf(2), QString::fromUtf8(heldElsewhere));
            ADD_FAILURE() << "an identifier another record holds was accepted";
        } catch (const InFlightStoreError &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("já é do aditivo"))) << e.what();
        }
        EXPECT_EQ(inFlight.find(keyOf(2))->state, InFlightAddition::State::InDoubt);
    }

    // Corrected, then taken back: pending again as it was, and the next cycle sends it.
    answerAdditionOnPlatform(*f.connection, inFlight, keyOf(1), QStringLiteral("11111111-1111-4111-8111-111111111111"));
    EXPECT_EQ(inFlight.find(keyOf(1))->identifier, QStringLiteral("11111111-1111-4111-8111-111111111111"));
    EXPECT_TRUE(releaseAdditionInDoubt(*f.connection, inFlight, keyOf(1)).contains(QStringLiteral("foi desfeita")));
    EXPECT_FALSE(inFlight.find(keyOf(1)).has_value());
    EXPECT_TRUE(additionState(f, 7, 1).atualizadoWeb.isEmpty());

    // What the platform's own answer said is not the operator's to undo.
    EXPECT_THROW(releaseAdditionInDoubt(*f.connection, inFlight, keyOf(3)), InFlightStoreError);
    EXPECT_THROW(answerAdditionOnPlatform(*f.connection, inFlight, keyOf(3), QString()), InFlightStoreError);
    EXPECT_EQ(inFlight.find(keyOf(3))->identifier, taken.identifier);
}

// When a record has stayed too long in its state, for --status and the monitoring record: "enviando" after a
// request's longest time while a copy runs (2 minutes when none does: nobody is sending), "na plataforma" after
// 15 minutes; a doubt waits for the operator and is never stale.
TEST(AdditionsInDoubt, ARecordIsStaleOnlyAfterItsStatesTime)
{
    const QDateTime now = QDateTime::currentDateTime();
    const struct {
        InFlightAddition::State state;
        int minutesAgo;
        bool copyRunning;
        bool stale;
    } cases[] = {
        { InFlightAddition::State::Sending, 0, false, false },
        { InFlightAddition::State::Sending, 5, false, true },
        { InFlightAddition::State::Sending, 5, true, false },
        { InFlightAddition::State::Sending, 20, true, true },
        { InFlightAddition::State::OnPlatform, 10, false, false },
        { InFlightAddition::State::OnPlatform, 40, true, true },
        { InFlightAddition::State::InDoubt, 600, false, false },
    };
    QList<InFlightAddition> records;
    for (const auto &c : cases) {
        InFlightAddition record;
        record.state = c.state;
        record.changedAt = now.addSecs(-60 * c.minutesAgo);
        EXPECT_EQ(staleMinutes(record, c.copyRunning, now).has_value(), c.stale)
            << inFlightStateText(c.state).toStdString() << " " << c.minutesAgo << " min, copy running "
            << c.copyRunning;
        if (c.copyRunning)
            records << record;
    }
    EXPECT_EQ(staleCount(records, InFlightAddition::State::Sending, true, now), 1);
    EXPECT_EQ(staleCount(records, InFlightAddition::State::OnPlatform, true, now), 1);
}
