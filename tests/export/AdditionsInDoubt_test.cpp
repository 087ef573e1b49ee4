// Additions whose document went to the platform without an outcome the program could read: held in doubt instead
// of posted again, until the operator says whether the platform has them.

#include "export/AdditionExport.h"
#include "export/AdditionsInFlight.h"
#include "export/ExportTestSupport.h"
#include "export/ProcessingCycle.h"
#include "util/QtPrinters.h"
#include "util/TempDir.h"

#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace veltrano;
using namespace exporttest;

namespace {

AdditionKey keyOf(int number)
{
    return { 7, number, 1, 1 };
}

int additionsSent(const testutil::PlatformSim &sim)
{
    return int(resourcesCalled(sim).count(QStringLiteral("titles/add")));
}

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
// addition is held, told, and not sent again by later runs; once the operator releases it, it goes out once.
TEST(AdditionsInDoubt, ADocumentWithoutAnAnswerIsHeldUntilTheOperatorReleasesIt)
{
    testutil::JobFixtureOptions options;
    options.platform.faults = R"({"rules": [{"resource": "titles/add", "nth": 1, "hang": true}]})";
    testutil::JobFixture f(options);
    insertAdditions(f, 2, 1);
    shortenRequestTimeOut(f);
    const AdditionsInFlight inFlight(f.programFolder());

    runCycle(*f.ctx, CycleMode::Automatic);
    ASSERT_EQ(f.host.messages.size(), 1);
    EXPECT_TRUE(f.host.messages.first().startsWith(QStringLiteral("Erro: "))) << f.host.messages.first().toStdString();
    std::optional<InFlightAddition> record = inFlight.find(keyOf(1));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->state, InFlightAddition::State::InDoubt);
    EXPECT_TRUE(logHas(f, QStringLiteral("Aditivo Nº: 1 (borderô 7, cedente 1) em dúvida desde")));
    EXPECT_TRUE(additionState(f, 7, 1).uuidIsNull);
    EXPECT_EQ(additionState(f, 7, 2).atualizadoWeb, QStringLiteral("S")) << "the run went on";
    EXPECT_FALSE(inFlight.find(keyOf(2)).has_value()) << "a written-back addition leaves no record";

    for (int run = 0; run < 2; ++run) {
        f.host.messages.clear();
        runCycle(*f.ctx, CycleMode::Automatic);
        EXPECT_TRUE(f.host.messages.isEmpty());
        EXPECT_TRUE(logHas(f, QStringLiteral("Aditivo Nº: 1 (borderô 7, cedente 1) em dúvida desde")))
            << "told in every run";
    }
    EXPECT_EQ(additionsSent(*f.sim), 2) << "held: not sent again";

    // Releasing it needs it to be in doubt; it then goes out once, like any pending addition.
    EXPECT_THROW(inFlight.releaseForSending(keyOf(2)), InFlightStoreError);
    inFlight.releaseForSending(keyOf(1));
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

    EXPECT_THROW(inFlight.markOnPlatform(keyOf(1), QStringLiteral("not-an-identifier")), InFlightStoreError);
    inFlight.markOnPlatform(keyOf(1), identifier);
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

    runCycle(*f.ctx, CycleMode::Automatic);
    EXPECT_EQ(additionState(f, 7, 1).uuid, identifierAnswered(*f.sim, 1));
}

// A record left "sending" by a program that ended in the middle of a request (killed, power cut) holds its
// addition in doubt; one whose addition the database no longer has pending is dropped.
TEST(AdditionsInDoubt, ARecordLeftBySendingProgramThatEndedHoldsItsAddition)
{
    testutil::JobFixture f;
    insertAdditions(f, 2, 1);
    f.rows->insert(DemoAddition { pendingAddition(7, 3, 1) });
    Query sent(*f.connection,
        { QStringLiteral("update aditivos set uuid = '00000000-0000-4000-8000-000000000003', atualizado_web = 'S'"
                         " where aditivo = 3") });
    ASSERT_EQ(sent.execute(), 1);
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
    const QList<InFlightAddition> left = inFlight.all();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().key, keyOf(1));
    EXPECT_EQ(left.first().state, InFlightAddition::State::InDoubt);
    EXPECT_FALSE(left.first().reason.isEmpty());
}

// The platform took the addition and both write-backs failed: the record keeps the identifier, and the next run
// writes it back instead of sending the addition again.
TEST(AdditionsInDoubt, AnAcceptedAdditionThatCouldNotBeWrittenBackIsWrittenByTheNextRun)
{
    testutil::JobFixture f;
    insertAdditions(f, 1, 1);
    Query ddl(*f.connection, { QStringLiteral("create exception e_bloqueado 'aditivo bloqueado para alteracao'") });
    ddl.execute();
    ddl.setSql({ QStringLiteral("create trigger tg_bloqueia for aditivos before update as begin"),
        QStringLiteral("  if (new.uuid is not null) then exception e_bloqueado;"), QStringLiteral("end") });
    ddl.execute();

    runCycle(*f.ctx, CycleMode::Automatic);
    ASSERT_EQ(f.host.messages.size(), 1);
    EXPECT_TRUE(f.host.messages.first().startsWith(QStringLiteral("Erro Atualizando Aditivo: \r")));
    const std::optional<InFlightAddition> record = AdditionsInFlight(f.programFolder()).find(keyOf(1));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->state, InFlightAddition::State::OnPlatform);
    EXPECT_EQ(record->identifier, identifierAnswered(*f.sim, 1));

    ddl.setSql({ QStringLiteral("drop trigger tg_bloqueia") });
    ddl.execute();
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
