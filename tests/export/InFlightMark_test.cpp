// The in-flight mark in the addition's own row: what every copy, installation and version sees. A definite
// refusal puts back what the row held; a doubt keeps the mark until an operator answers, from any folder; the
// identity of the addition, not its changing values, decides whether a known identifier is written; doubts pause
// phase 1 and are capped; the platform taking an addition twice is alarmed.

#include "backoffice/DatabaseError.h"
#include "cycle/ProcessingCycle.h"
#include "export/Addition.h"
#include "export/AdditionDoubts.h"
#include "export/AdditionsInFlight.h"
#include "export/DuplicateAlarms.h"
#include "export/ExportTestSupport.h"
#include "util/QtPrinters.h"
#include "util/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace veltrano;
using namespace exporttest;

namespace {

void execute(testutil::JobFixture &f, const QString &sql)
{
    executeStatement(*f.connection, Statement({ sql }));
}

// The platform takes the first document and its answer is lost; the record then says what the platform's
// answer would have said, as after a write-back that failed: "on the platform", with the identifier it stored.
QString takenWithWriteBackLeftToTheNextCycle(testutil::JobFixture &f)
{
    runCycle(*f.ctx, CycleMode::Manual);
    const AdditionsInFlight inFlight(f.programFolder());
    InFlightAddition record = inFlight.find(keyOf(1)).value();
    EXPECT_EQ(record.state, InFlightAddition::State::InDoubt);
    record.state = InFlightAddition::State::OnPlatform;
    record.identifier = identifierStored(*f.sim, 1);
    EXPECT_EQ(record.identifier.size(), 36);
    inFlight.put(record);
    return record.identifier;
}

} // namespace

// A document the platform refused outright (a status below 500 without "UUID") leaves the row exactly as it was:
// null stays null and "N" stays "N", and the addition is pending for the next cycle.
TEST(InFlightMark, ARefusalPutsBackWhatTheRowHeld)
{
    for (const char *before : { "", "N" }) {
        SCOPED_TRACE(std::string("atualizado_web was '") + before + "'");
        testutil::JobFixtureOptions options;
        options.platform.faults = R"({"rules": [{"resource": "titles/add", "nth": 1, "status": 422}]})";
        testutil::JobFixture f(options);
        insertAdditions(f, 1, 1);
        if (*before)
            execute(f, QStringLiteral("update aditivos set atualizado_web = '%1'").arg(QString::fromLatin1(before)));

        runCycle(*f.ctx, CycleMode::Automatic);
        EXPECT_EQ(additionsSent(*f.sim), 1);
        EXPECT_EQ(additionState(f, 7, 1).atualizadoWeb, QString::fromLatin1(before));
        EXPECT_TRUE(AdditionsInFlight(f.programFolder()).all().isEmpty());
        runCycle(*f.ctx, CycleMode::Automatic);
        EXPECT_EQ(additionsSent(*f.sim), 2) << "pending again";
        EXPECT_EQ(additionState(f, 7, 1).atualizadoWeb, QStringLiteral("S"));
    }
}

// What changes in the normal course of business (a title's balance and status, the buyer's address) does not keep
// the identifier the platform gave from being written; a changed due date does: the addition is held with a
// message that says what changed, the identifier kept, and the operator's explicit answer is then taken.
TEST(InFlightMark, TheAdditionsIdentityNotItsValuesDecidesTheWriteBack)
{
    testutil::JobFixtureOptions options;
    options.platform.faults
        = R"({"rules": [{"resource": "titles/add", "nth": 1, "after_processing": true, "drop": true}]})";
    {
        testutil::JobFixture f(options);
        insertAdditions(f, 1, 2);
        const QString identifier = takenWithWriteBackLeftToTheNextCycle(f);
        execute(f, QStringLiteral("update movimento_geral set saldo = 0, status = 'L'"));
        execute(f, QStringLiteral("update sacados set endereco = 'Rua Nova, 10'"));
        runCycle(*f.ctx, CycleMode::Manual);
        EXPECT_EQ(additionState(f, 7, 1).uuid, identifier);
        EXPECT_EQ(additionsSent(*f.sim), 1);
    }
    testutil::JobFixture f(options);
    insertAdditions(f, 1, 2);
    const QString identifier = takenWithWriteBackLeftToTheNextCycle(f);
    execute(
        f, QStringLiteral("update movimento_geral set data_vencimento = data_vencimento + 30 where id_movimento = 11"));
    runCycle(*f.ctx, CycleMode::Manual);
    const AdditionsInFlight inFlight(f.programFolder());
    const InFlightAddition held = inFlight.find(keyOf(1)).value();
    EXPECT_TRUE(additionState(f, 7, 1).uuidIsNull);
    EXPECT_EQ(held.state, InFlightAddition::State::InDoubt);
    EXPECT_EQ(held.identifier, identifier) << "an identifier the platform gave is never thrown away";
    EXPECT_TRUE(held.reason.contains(QStringLiteral("não está mais no aditivo"))) << held.reason.toStdString();
    EXPECT_TRUE(held.reason.contains(QStringLiteral("entrou no aditivo"))) << held.reason.toStdString();

    // The operator has looked: on the platform, with the identifier the record kept.
    answerAdditionOnPlatform(*f.connection, inFlight, keyOf(1), QString());
    runCycle(*f.ctx, CycleMode::Manual);
    EXPECT_EQ(additionState(f, 7, 1).uuid, identifier);
    EXPECT_EQ(additionsSent(*f.sim), 1);
}

// A mark that this folder has no record of (another installation's doubt, a copy whose folder was lost) holds its
// addition all the same, is counted and listed, and is answered from here: released, it is pending again with
// "N"; answered "on the platform", it is written back at once.
TEST(InFlightMark, AMarkWithoutARecordHereIsADoubtAnsweredFromHere)
{
    testutil::JobFixture f;
    insertAdditions(f, 3, 1);
    execute(f, QStringLiteral("update aditivos set atualizado_web = 'E' where aditivo in (1, 2)"));

    runCycle(*f.ctx, CycleMode::Manual);
    EXPECT_EQ(additionsSent(*f.sim), 1) << "only addition 3 is pending";
    EXPECT_EQ(f.host.cycleFigures().additionsInDoubt, std::optional<int>(2));
    EXPECT_EQ(
        f.host.log.filter(QStringLiteral("por outra instalação, ou por uma cópia cujo registro se perdeu")).size(), 2)
        << f.host.log.join(u'\n').toStdString();

    const AdditionsInFlight inFlight(f.programFolder());
    const QList<AdditionInDoubt> doubts = listAdditionsInDoubt(*f.connection, inFlight);
    ASSERT_EQ(doubts.size(), 2);
    EXPECT_TRUE(doubts[0].markedInDatabase);
    EXPECT_FALSE(doubts[0].record.has_value());
    EXPECT_FALSE(doubts[0].beingSent);

    // A row held by another transaction is someone's request in progress: not the operator's to answer now.
    {
        const RowClaim sending = claimMarkedAddition(*f.connection, keyOf(1), BackofficeConnection::LockWait::None);
        ASSERT_TRUE(sending.claimed());
        BackofficeConnection other(f.connection->settings());
        EXPECT_TRUE(listAdditionsInDoubt(other, inFlight).first().beingSent);
        EXPECT_THROW(releaseAdditionInDoubt(other, inFlight, keyOf(1)), InFlightStoreError);
    }

    releaseAdditionInDoubt(*f.connection, inFlight, keyOf(1));
    EXPECT_EQ(additionState(f, 7, 1).atualizadoWeb, QStringLiteral("N"));
    const QString identifier = QStringLiteral("22222222-2222-4222-8222-222222222222");
    answerAdditionOnPlatform(*f.connection, inFlight, keyOf(2), identifier.toUpper());
    EXPECT_EQ(additionState(f, 7, 2).uuid, identifier);
    EXPECT_EQ(additionState(f, 7, 2).atualizadoWeb, QStringLiteral("S"));
    EXPECT_THROW(answerAdditionOnPlatform(*f.connection, inFlight, keyOf(2), identifier), InFlightStoreError)
        << "already sent";

    runCycle(*f.ctx, CycleMode::Manual);
    EXPECT_EQ(additionsSent(*f.sim), 2) << "the released one went out once";
    EXPECT_EQ(additionState(f, 7, 1).atualizadoWeb, QStringLiteral("S"));
}

// The database holds one identifier for an addition and this program's record another: the platform took it
// twice. The alarm is logged as such, kept until acknowledged, and the record goes.
TEST(InFlightMark, TwoIdentifiersForOneAdditionAreAlarmed)
{
    testutil::JobFixtureOptions options;
    options.platform.faults
        = R"({"rules": [{"resource": "titles/add", "nth": 1, "after_processing": true, "drop": true}]})";
    testutil::JobFixture f(options);
    insertAdditions(f, 1, 1);
    const QString ours = takenWithWriteBackLeftToTheNextCycle(f);
    const QString theirs = QStringLiteral("99999999-9999-4999-8999-999999999999");
    execute(f, QStringLiteral("update aditivos set uuid = '%1', atualizado_web = 'S'").arg(theirs));

    runCycle(*f.ctx, CycleMode::Manual);
    ASSERT_EQ(f.host.alarms.size(), 1);
    EXPECT_TRUE(f.host.alarms.first().contains(QStringLiteral("DUAS vezes"))) << f.host.alarms.first().toStdString();
    EXPECT_TRUE(f.host.alarms.first().contains(ours) && f.host.alarms.first().contains(theirs));
    const QList<DuplicateAlarm> alarms = duplicateAlarms(f.programFolder());
    ASSERT_EQ(alarms.size(), 1);
    EXPECT_EQ(alarms.first().databaseIdentifier, theirs);
    EXPECT_EQ(alarms.first().recordIdentifier, ours);
    EXPECT_TRUE(AdditionsInFlight(f.programFolder()).all().isEmpty());

    runCycle(*f.ctx, CycleMode::Manual);
    EXPECT_EQ(f.host.alarms.size(), 1) << "proved once";
    EXPECT_TRUE(acknowledgeDuplicate(f.programFolder(), keyOf(1)));
    EXPECT_TRUE(duplicateAlarms(f.programFolder()).isEmpty());
}

// At the cap of unanswered doubts phase 1 waits for the operator, whoever started the cycle, and says so once;
// phases 2 and 3 go on. One answer below the cap and it sends again.
TEST(InFlightMark, AtTheCapOfDoubtsPhaseOneWaitsForTheOperator)
{
    testutil::JobFixture f;
    f.env.maxAdditionsInDoubt = 2;
    insertAdditions(f, 3, 1);
    execute(f, QStringLiteral("update aditivos set atualizado_web = 'E' where aditivo in (1, 2)"));

    runCycle(*f.ctx, CycleMode::Manual);
    runCycle(*f.ctx, CycleMode::Automatic);
    EXPECT_EQ(additionsSent(*f.sim), 0);
    EXPECT_TRUE(f.host.cycleFigures().exportSuspended.startsWith(QStringLiteral("exportação suspensa: 2 aditivos")))
        << f.host.cycleFigures().exportSuspended.toStdString();
    EXPECT_EQ(f.host.alarms.size(), 1) << f.host.alarms.join(u'\n').toStdString();
    EXPECT_TRUE(f.host.log.contains(QStringLiteral("Total de Operações Sem Aditivos  : 0"))) << "phases 2 and 3 ran";

    releaseAdditionInDoubt(*f.connection, AdditionsInFlight(f.programFolder()), keyOf(1));
    runCycle(*f.ctx, CycleMode::Automatic);
    EXPECT_EQ(additionsSent(*f.sim), 2);
    EXPECT_TRUE(f.host.cycleFigures().exportSuspended.isEmpty());
}

// A titles/add that keeps failing after the platform stored the document, for an hour of automatic cycles 20 s
// apart: the pauses after each doubt and the cap keep the doubts at the cap, not one a cycle. A cycle the operator
// starts tries at once.
TEST(InFlightMark, AnHourOfFailingDocumentsMakesAtMostTheCapOfDoubts)
{
    testutil::JobFixtureOptions options;
    options.platform.faults = R"({"rules": [{"resource": "titles/add", "after_processing": true, "status": 504}]})";
    testutil::JobFixture f(options);
    insertAdditions(f, 8, 1);
    PauseClock clock(f);

    for (int cycle = 0; cycle < 180; ++cycle) {
        runCycle(*f.ctx, CycleMode::Automatic);
        clock.advance(std::chrono::seconds(20));
    }
    EXPECT_EQ(additionsSent(*f.sim), 3) << "one doubt per pause, and none past the cap";
    EXPECT_EQ(listAdditionsInDoubt(*f.connection, AdditionsInFlight(f.programFolder())).size(), 3);
    EXPECT_FALSE(f.host.cycleFigures().exportSuspended.isEmpty());
    EXPECT_EQ(f.rest->doubtPause.doubtsInARow(), 3);
}

// The database refuses the mark (a constraint of the back office's): nothing is sent, the reason names the column,
// and --check's proof says so.
TEST(InFlightMark, ADatabaseThatRefusesTheMarkSendsNothingAndSaysWhy)
{
    testutil::JobFixture f;
    insertAdditions(f, 2, 1);
    execute(f,
        QStringLiteral("alter table aditivos add constraint ck_atualizado_web check (atualizado_web is null or "
                       "atualizado_web in ('S', 'N'))"));

    runCycle(*f.ctx, CycleMode::Manual);
    EXPECT_EQ(additionsSent(*f.sim), 0);
    ASSERT_EQ(f.host.messages.size(), 1);
    EXPECT_TRUE(f.host.messages.first().contains(QStringLiteral("aditivos.atualizado_web = 'E'")))
        << f.host.messages.first().toStdString();
    EXPECT_TRUE(additionState(f, 7, 1).atualizadoWeb.isEmpty());
    EXPECT_TRUE(AdditionsInFlight(f.programFolder()).all().isEmpty());
    try {
        proveSendingMark(*f.connection);
        ADD_FAILURE() << "the proof passed";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("aditivos.atualizado_web não aceita a marca"))) << e.what();
    }
    execute(f, QStringLiteral("alter table aditivos drop constraint ck_atualizado_web"));
    EXPECT_TRUE(proveSendingMark(*f.connection).contains(QStringLiteral("aceita a marca")));
    EXPECT_TRUE(additionState(f, 7, 1).atualizadoWeb.isEmpty()) << "the proof is undone";
}

// A link to nothing with a record's name (a record moved away by hand) holds its addition, and may be released:
// the link goes, and the addition is sent once.
TEST(InFlightMark, ALinkToNothingWithARecordsNameIsReleasable)
{
    testutil::JobFixture f;
    insertAdditions(f, 1, 1);
    const AdditionsInFlight inFlight(f.programFolder());
    ASSERT_TRUE(QDir().mkpath(inFlight.folder()));
    const QString link = inFlight.folder() + QStringLiteral("/Aditivo-7-1-1-1.txt");
    ASSERT_TRUE(QFile::link(inFlight.folder() + QStringLiteral("/levado-embora.txt"), link));

    runCycle(*f.ctx, CycleMode::Manual);
    EXPECT_EQ(additionsSent(*f.sim), 0);
    EXPECT_EQ(additionState(f, 7, 1).atualizadoWeb, QStringLiteral("E"));
    ASSERT_TRUE(inFlight.find(keyOf(1)).has_value());
    EXPECT_EQ(inFlight.find(keyOf(1))->state, InFlightAddition::State::InDoubt);

    releaseAdditionInDoubt(*f.connection, inFlight, keyOf(1));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    runCycle(*f.ctx, CycleMode::Manual);
    EXPECT_EQ(additionsSent(*f.sim), 1);
    EXPECT_EQ(additionState(f, 7, 1).atualizadoWeb, QStringLiteral("S"));
}
