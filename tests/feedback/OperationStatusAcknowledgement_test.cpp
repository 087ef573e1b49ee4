// Acknowledging rejected and accepted operations to "operations/set-status": the small document on the wire,
// any completed answer taken as acknowledgement, the done-marking, failures, and the hand-over from the title
// status update in the same cycle.

#include "feedback/OperationStatusAcknowledgement.h"

#include "context/CycleState.h"
#include "feedback/FeedbackTestSupport.h"
#include "feedback/TitleStatusUpdate.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace feedbacktest;
using namespace veltrano;

namespace {

// The phase logs this before anything else, even when it finds nothing to send, so each expected
// log in the acknowledgement tests starts with it.
const QString openingLine = u"Atualização de Operações Rejeitadas e Aceitas"_s;

// The faults are JSON rules for the simulated platform: a rule names a resource and the status to
// answer with, and "nth" narrows it to one request, counted from 1 within the fixture.
testutil::JobFixtureOptions withFaults(const char *faults)
{
    testutil::JobFixtureOptions options;
    options.platform.faults = faults;
    return options;
}

// The two blanks after "Operação" belong to the expected text; the line for an operation in use by
// another transaction has one.
QString successLine(int operationId)
{
    return u"Operação  Nº: %1 Atualizado com sucesso"_s.arg(operationId);
}

// Pending operations 1 ("D") and 3 ("R"), and some the phase must not select.
void pendingOperations(DemoDatabase &rows)
{
    // Inserted before operation 1 on purpose: the tests expect 1 and then 3, so an answer in
    // insertion order would fail.
    rows.insert(operation(3, u"uuid-3"_s, u"R"_s));
    rows.insert(operation(1, u"uuid-1"_s, u"D"_s));
    rows.insert(operation(2, u"uuid-2"_s, u"D"_s, u"S"_s)); // already done
    rows.insert(operation(4, u"uuid-4"_s, u"X"_s)); // a status this system does not report
    rows.insert(operation(6, u"uuid-6"_s, u"R"_s, u"S"_s)); // already done
}

} // namespace

TEST(OperationStatusAcknowledgement, AcknowledgesEachPendingRejectedOrAcceptedOperationWithItsValuesAsRead)
{
    testutil::JobFixture f;
    pendingOperations(*f.rows);
    // Values travel as read: blanks kept, JSON escapes where the text needs them.
    f.rows->insert(operation(5, u" u\"5\\ "_s, u"D"_s));

    CycleState cycle;
    reportOperationsWithoutAdditions(*f.ctx, cycle);

    const auto requests = requestsTo(*f.sim, u"operations/set-status"_s);
    ASSERT_EQ(requests.size(), 3);
    // The first document is compared byte for byte, which fixes its blanks, line ends and key
    // order. The loop below compares parsed values, so there the layout does not matter.
    EXPECT_EQ(requests[0].body,
        " { \r\n"
        "     \"uuid\":\"uuid-1\",  \r\n"
        "     \"status\":\"D\" \r\n"
        " } \r\n");
    // Values after JSON decoding. The third keeps its leading and trailing blank, its quote and
    // its backslash, so a phase that trimmed the text or left out an escape would fail here.
    const struct {
        const char *uuid;
        const char *status;
    } sent[] = { { "uuid-1", "D" }, { "uuid-3", "R" }, { " u\"5\\ ", "D" } };
    for (int i = 0; i < 3; ++i) {
        const auto document = parseStrictly(requests[i].body);
        EXPECT_EQ(document, (nlohmann::ordered_json { { "uuid", sent[i].uuid }, { "status", sent[i].status } }));
        EXPECT_EQ(requests[i].method, u"PUT"_s);
        EXPECT_EQ(requests[i].header("Content-Type"), "application/json");
        EXPECT_EQ(requests[i].status, 200) << requests[i].body.toStdString();
    }

    EXPECT_EQ(f.host.log, QStringList({ openingLine, successLine(1), successLine(3), successLine(5) }));
    EXPECT_TRUE(f.host.messages.isEmpty());
    EXPECT_EQ(f.host.jsonView, QString::fromUtf8(requests[2].body));
    // The total is the number of operations selected, 3 of the 6 rows in the table. Progress is
    // reported once before the first document and once after each.
    EXPECT_EQ(f.host.progress, (std::vector<std::pair<int, int>> { { 0, 3 }, { 1, 3 }, { 2, 3 }, { 3, 3 } }));
    EXPECT_EQ(cycle.selectedCount, 3);
    EXPECT_EQ(cycle.operationsReported, 3);
    // One use is counted for each document sent, while the single login below shows that all three
    // went out under the same token.
    EXPECT_EQ(cycle.tokenUses.value(), 3);
    EXPECT_EQ(requestsTo(*f.sim, u"auth/login"_s).size(), 1);
    const struct {
        int operation;
        QString mark;
    } marks[] = { { 1, u"S"_s }, { 3, u"S"_s }, { 5, u"S"_s }, { 4, QString() } };
    // A pending operation reads back as empty text, and Qt compares a null QString equal to an
    // empty one, so QString() stands for "not marked". Operation 4 checks that the phase leaves an
    // unselected row alone.
    for (const auto &m : marks)
        EXPECT_EQ(operationDoneMark(*f.connection, m.operation), m.mark) << "operation " << m.operation;
}

TEST(OperationStatusAcknowledgement, NothingPendingSendsNothing)
{
    testutil::JobFixture f;
    f.rows->insert(operation(2, u"uuid-2"_s, u"D"_s, u"S"_s));

    CycleState cycle;
    reportOperationsWithoutAdditions(*f.ctx, cycle);

    // The status "D" alone does not make an operation due: the mark "S" keeps this one out of the
    // selection.
    EXPECT_TRUE(requestsTo(*f.sim, u"operations/set-status"_s).isEmpty());
    EXPECT_EQ(f.host.log, QStringList { openingLine });
    EXPECT_EQ(cycle.selectedCount, 0);
    EXPECT_EQ(cycle.operationsReported, 0);
}

TEST(OperationStatusAcknowledgement, AClientErrorAnswerStillAcknowledges)
{
    // The answer's body is itself JSON inside a JSON string, hence the escaped quotes. Operation 1
    // is sent first, so "nth": 1 hits it and operation 3 gets the usual answer.
    testutil::JobFixture f(withFaults(
        R"({"rules": [{"resource": "operations/set-status", "nth": 1, "status": 422,
            "body": "{\"status\": 422, \"messages\": \"Operacao em estado invalido.\"}"}]})"));
    pendingOperations(*f.rows);

    CycleState cycle;
    reportOperationsWithoutAdditions(*f.ctx, cycle);

    const auto requests = requestsTo(*f.sim, u"operations/set-status"_s);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].status, 422);
    // The 422 leaves no trace for the user: operation 1 gets the same success line, mark and count
    // as operation 3. Compare the 503 in the next test, which is treated as a failure.
    EXPECT_EQ(f.host.log, QStringList({ openingLine, successLine(1), successLine(3) }));
    EXPECT_TRUE(f.host.messages.isEmpty());
    EXPECT_EQ(operationDoneMark(*f.connection, 1), u"S"_s);
    EXPECT_EQ(cycle.operationsReported, 2);
}

TEST(OperationStatusAcknowledgement, FailedRequestLeavesTheOperationPendingAndCopiesOnlyWhenAsked)
{
    for (const bool saveJson : { false, true }) {
        SCOPED_TRACE(saveJson ? "Salvar Json ticked" : "Salvar Json not ticked");
        // A new fixture for each pass gives fresh rows and a fresh request count, so the first
        // request fails again and no copy is left over from the other pass.
        testutil::JobFixture f(
            withFaults(R"({"rules": [{"resource": "operations/set-status", "nth": 1, "status": 503}]})"));
        pendingOperations(*f.rows);
        f.host.saveJson = saveJson;

        CycleState cycle;
        reportOperationsWithoutAdditions(*f.ctx, cycle);

        const auto requests = requestsTo(*f.sim, u"operations/set-status"_s);
        ASSERT_EQ(requests.size(), 2) << "the walk goes on after the failure";
        EXPECT_EQ(f.host.messages, QStringList { u"Erro: HTTP/1.1 503 Service Unavailable"_s });
        // Operation 1 has no success line and stays unmarked, which is what makes it due again in
        // a later cycle.
        EXPECT_EQ(f.host.log, QStringList({ openingLine, successLine(3) }));
        EXPECT_EQ(operationDoneMark(*f.connection, 1), QString());
        EXPECT_EQ(operationDoneMark(*f.connection, 3), u"S"_s);
        EXPECT_EQ(cycle.operationsReported, 1);

        const QString copyPath = QDir(f.workingFolder()).filePath(u"Json-Operacao-Concluidas1.txt"_s);
        // The whole folder is listed, so this also shows that operation 3, which succeeded, leaves
        // no copy even when copies are asked for.
        EXPECT_EQ(QDir(f.workingFolder()).entryList(QDir::Files),
            saveJson ? QStringList { u"Json-Operacao-Concluidas1.txt"_s } : QStringList());
        if (saveJson) {
            QFile copy(copyPath);
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
            EXPECT_EQ(copy.readAll(), requests[0].body);
        }
    }
}

TEST(OperationStatusAcknowledgement, FailedMarkingKeepsTheSuccessLineShowsTheErrorAndIsNotCounted)
{
    testutil::JobFixture f;
    pendingOperations(*f.rows);
    // The trigger lets the request go out and fails the update that follows it, and for operation
    // 1 alone.
    refuseMarkingOperation(*f.connection, 1);

    CycleState cycle;
    reportOperationsWithoutAdditions(*f.ctx, cycle);

    // The success line for operation 1 is there because the platform has answered; the failed
    // marking shows up in the messages, the mark and the count. Operation 3 is still handled
    // afterwards.
    EXPECT_EQ(f.host.log, QStringList({ openingLine, successLine(1), successLine(3) }));
    ASSERT_EQ(f.host.messages.size(), 1);
    EXPECT_TRUE(f.host.messages[0].startsWith(u"Erro Atualizando Aditivo: \r"_s)) << f.host.messages[0].toStdString();
    // The exception is created in lower case and looked for here in upper case, so the match must
    // ignore case.
    EXPECT_TRUE(f.host.messages[0].contains(u"MARKING_REFUSED"_s, Qt::CaseInsensitive))
        << f.host.messages[0].toStdString();
    EXPECT_EQ(operationDoneMark(*f.connection, 1), QString());
    EXPECT_EQ(operationDoneMark(*f.connection, 3), u"S"_s);
    EXPECT_EQ(cycle.operationsReported, 1);
}

TEST(OperationStatusAcknowledgement, TakesOverWhatTheTitleStatusUpdateOfTheSameCycleLeftPending)
{
    // The second titles/update fails: that operation is acknowledged here, the confirmed one is not.
    testutil::JobFixture f(withFaults(R"({"rules": [{"resource": "titles/update", "nth": 2, "status": 500}]})"));
    // An addition belongs to an operation through the uuid they share. Below, operations 1 and 2
    // get one, so the first phase takes them, and operations 3 and 4 do not.
    const auto sentAddition = [&](int aditivo, const QString &uuid) {
        DemoAddition a;
        a.codBordero = aditivo;
        a.aditivo = aditivo;
        a.codigoCedente = 7;
        a.uuid = uuid;
        a.atualizadoWeb = u"S"_s;
        a.taxDocument = u"7"_s;
        f.rows->insert(a);
    };
    sentAddition(1, u"uuid-1"_s);
    sentAddition(2, u"uuid-2"_s);
    f.rows->insert(operation(1, u"uuid-1"_s, u"D"_s));
    f.rows->insert(operation(2, u"uuid-2"_s, u"D"_s));
    f.rows->insert(operation(3, u"uuid-3"_s, u"D"_s)); // no addition of its own
    f.rows->insert(operation(4, u"uuid-4"_s, u"R"_s));
    f.rows->insert(DemoOperationTitle { .id = 1, .operationsId = 1, .uuid = u"t-1"_s, .status = u"P"_s });
    f.rows->insert(DemoOperationTitle { .id = 2, .operationsId = 2, .uuid = u"t-2"_s, .status = u"P"_s });
    f.rows->insert(DemoOperationTitle { .id = 3, .operationsId = 3, .uuid = u"t-3"_s, .status = u"P"_s });

    CycleState cycle;
    reportOperationsWithAdditions(*f.ctx, cycle);
    ASSERT_EQ(cycle.operationsReported, 1);
    // Cleared so that the 3 expected below counts the second phase alone; the token counter is
    // left running because the test checks its sum over both phases.
    cycle.operationsReported = 0;
    reportOperationsWithoutAdditions(*f.ctx, cycle);

    QStringList acknowledged;
    for (const auto &request : requestsTo(*f.sim, u"operations/set-status"_s))
        acknowledged << QString::fromStdString(parseStrictly(request.body)["uuid"].get<std::string>());
    // Operation 1 is absent because the first phase marked it done. Operation 2 is present because
    // its titles/update got the 500 and left it pending.
    EXPECT_EQ(acknowledged, QStringList({ u"uuid-2"_s, u"uuid-3"_s, u"uuid-4"_s }));
    EXPECT_EQ(cycle.operationsReported, 3);
    // The failed titles/update counts as a use as well: 2 documents in the first phase and 3 in
    // the second make 5.
    EXPECT_EQ(cycle.tokenUses.value(), 5) << "one counter across both phases: two documents, then three";
    for (int id = 1; id <= 4; ++id)
        EXPECT_EQ(operationDoneMark(*f.connection, id), u"S"_s) << "operation " << id;
}

// Another transaction (a second copy of the program, or a person at the back office) holds an operation: both
// phases leave it for a later cycle, report the others, and the operation stays pending for whoever finishes it.
TEST(FeedbackPhases, AnOperationThatAnotherCopyIsReportingIsLeftToIt)
{
    testutil::JobFixture f;
    DemoAddition sent;
    sent.codBordero = 1;
    sent.aditivo = 1;
    sent.codigoCedente = 7;
    sent.uuid = u"uuid-1"_s;
    sent.atualizadoWeb = u"S"_s;
    sent.taxDocument = u"7"_s;
    f.rows->insert(sent);
    f.rows->insert(operation(1, u"uuid-1"_s, u"D"_s));
    f.rows->insert(operation(3, u"uuid-3"_s, u"R"_s));
    f.rows->insert(DemoOperationTitle { .id = 1, .operationsId = 1, .uuid = u"t-1"_s, .status = u"P"_s });

    BackofficeConnection otherCopy(f.connection->settings());
    // Setting the column to its own value changes no data but locks the row until the transaction
    // ends, which is all the test needs from the other copy.
    const Statement hold({ u"update operacoes_aditivos set ATUALIZADO = ATUALIZADO where id = 1"_s });
    std::unique_ptr<HeldTransaction> held = otherCopy.beginHeldTransaction();
    ASSERT_EQ(executeStatement(*held, hold), 1);

    CycleState cycle;
    reportOperationsWithAdditions(*f.ctx, cycle);
    reportOperationsWithoutAdditions(*f.ctx, cycle);

    const QString leftToIt = u"Operação Nº: 1 está em uso por outra transação; fica para o próximo ciclo."_s;
    // Once from each phase: the first meets operation 1 through its addition, and the second meets
    // it again because it is still pending.
    EXPECT_EQ(f.host.log.count(leftToIt), 2) << f.host.log.join(u'\n').toStdString();
    EXPECT_EQ(cycle.tokenUses.value(), 1) << "only the document sent counts towards the next login";
    EXPECT_TRUE(requestsTo(*f.sim, u"titles/update"_s).isEmpty());
    const auto statuses = requestsTo(*f.sim, u"operations/set-status"_s);
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_TRUE(statuses[0].body.contains("uuid-3"));
    EXPECT_EQ(cycle.operationsReported, 1);
    // Dropped without a commit, which frees the row. Operation 1 is still unmarked, so the next
    // run below can report it.
    held.reset();
    EXPECT_EQ(operationDoneMark(*f.connection, 1), QString());
    EXPECT_EQ(operationDoneMark(*f.connection, 3), u"S"_s);

    // Reported meanwhile by the other copy: no longer due when this run comes to it, so nothing is sent again.
    f.rows->insert(operation(5, u"uuid-5"_s, u"R"_s));
    // Unlike the hold above, this really marks the operation, but the phase cannot see the mark
    // before the commit.
    const Statement doneElsewhere({ u"update operacoes_aditivos set ATUALIZADO = 'S' where id = 5"_s });
    std::unique_ptr<HeldTransaction> reporting = otherCopy.beginHeldTransaction();
    ASSERT_EQ(executeStatement(*reporting, doneElsewhere), 1);
    f.host.log.clear();
    // The commit has to come from a second thread, since this one is busy inside the phase. The
    // delay gives the phase time to select operation 5 while it still looks pending.
    std::thread commitLater([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        reporting->commit();
    });
    // Until the other copy commits, the operation is still in this run's selection, and locked.
    reportOperationsWithoutAdditions(*f.ctx, cycle);
    // The thread uses the transaction by reference, so it must have ended before the transaction
    // and its connection go out of scope.
    commitLater.join();
    // Operation 1, which the other copy gave up, is reported now; operation 5 is not.
    const auto later = requestsTo(*f.sim, u"operations/set-status"_s);
    // The list covers the fixture's whole life: entry 0 is operation 3 from the first part, and
    // entry 1 is the one document this run sent.
    ASSERT_EQ(later.size(), 2);
    EXPECT_TRUE(later[1].body.contains("uuid-1"));
    EXPECT_EQ(operationDoneMark(*f.connection, 1), u"S"_s);
}

// Two pending operations that share a platform identifier: the done-marking of the first marks the second too,
// yet each operation the phase selected is sent once; a second run sends neither again.
TEST(FeedbackPhases, OperationsSharingAnIdentifierAreEachReportedOnce)
{
    testutil::JobFixture f;
    f.rows->insert(operation(11, u"uuid-shared"_s, u"R"_s));
    f.rows->insert(operation(12, u"uuid-shared"_s, u"D"_s));
    f.rows->insert(operation(13, u"uuid-13"_s, u"R"_s));

    CycleState cycle;
    reportOperationsWithoutAdditions(*f.ctx, cycle);

    const auto statuses = requestsTo(*f.sim, u"operations/set-status"_s);
    ASSERT_EQ(statuses.size(), 3) << f.host.log.join(u'\n').toStdString();
    // The uuid is the same in both documents, so the status tells them apart: "R" is operation 11
    // and "D" is operation 12.
    EXPECT_TRUE(statuses[0].body.contains("\"status\":\"R\""));
    EXPECT_TRUE(statuses[1].body.contains("\"status\":\"D\""));
    EXPECT_TRUE(statuses[1].body.contains("uuid-shared"));
    // Operation 12 counts although marking operation 11 had already marked it: being selected at
    // the start is what decides.
    EXPECT_EQ(cycle.operationsReported, 3);
    for (int id : { 11, 12, 13 })
        EXPECT_EQ(operationDoneMark(*f.connection, id), u"S"_s) << "operation " << id;

    // A new state stands for the next cycle. The total stays at 3, so this run added no request.
    CycleState next;
    reportOperationsWithoutAdditions(*f.ctx, next);
    EXPECT_EQ(requestsTo(*f.sim, u"operations/set-status"_s).size(), 3);
}
