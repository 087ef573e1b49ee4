// Reporting the titles of accepted operations to "titles/update": one document per operation on the wire,
// the platform's confirmation, the done-marking, and what a failed request or marking leaves behind.

#include "feedback/TitleStatusUpdate.h"

#include "api/SessionRequests.h"
#include "backoffice/DatabaseError.h"
#include "context/CycleState.h"
#include "feedback/FeedbackTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace feedbacktest;
using namespace veltrano;

namespace {

// Runs reportOperationsWithAdditions against a test database and a simulated platform. A test
// inserts its rows through a JobFixture, calls the phase with its own CycleState, and then checks
// three sides of the outcome: the requests the platform received, the log and messages the host
// recorded, and the done mark left on the operation. Rows, fault rules and refused markings have
// to be in place before the call, because the phase makes its whole walk within it. The uuids tie
// an operation to its addition, while the addition's tax document leads to the merchant.
const QString uuidA = u"11111111-aaaa-4aaa-8aaa-000000000001"_s;
const QString uuidB = u"22222222-bbbb-4bbb-8bbb-000000000002"_s;
const QString uuidC = u"33333333-cccc-4ccc-8ccc-000000000003"_s;

// An addition sent to the platform under `uuid`, its merchant code in tax_document.
DemoAddition sentAddition(int aditivo, const QString &uuid, std::optional<QString> taxDocument)
{
    DemoAddition a;
    // Kept different from the addition's number, so that 501 gets 601 here. The expected
    // "reference" of 501 therefore shows that aditivo is sent and not this value.
    a.codBordero = 100 + aditivo;
    a.aditivo = aditivo;
    a.codigoCedente = 7;
    a.data = QDateTime(QDate(2024, 6, 3), QTime(10, 30));
    // The amounts have fewer than two decimals in places, so the document must show the padding
    // and the decimal comma: 1234.5 becomes "1234,50" and 5 becomes "5,00".
    a.valorReal = 1234.5;
    a.valorDesconto = 34.25;
    a.liquido = 1200.25;
    a.valorIof = 3.1;
    a.advalorem = 5;
    a.despesa = 12;
    a.prazoMedio = 27.5;
    a.valorIss = 0.6;
    a.uuid = uuid;
    a.atualizadoWeb = u"S"_s;
    a.taxDocument = std::move(taxDocument);
    // The due date belongs to the addition, so the titles of one operation share it. It differs
    // from the date in data, which is sent as "published_at", so a mix-up of the two would show.
    a.dueDate = QDate(2024, 7, 15);
    return a;
}

// Two accepted operations of two titles each on two sent additions of two merchants, and operations the phase
// must leave alone: already done, without titles, without an addition, rejected.
void twoAcceptedOperations(DemoDatabase &rows)
{
    // The punctuation is stored on purpose: the document must carry digits alone, here
    // "12345678000195", and "98765432100" for merchant 8.
    rows.insert(merchantWithDocument(7, u"12.345.678/0001-95"_s));
    rows.insert(merchantWithDocument(8, u"987.654.321-00"_s));
    rows.insert(sentAddition(501, uuidA, u"7"_s));
    // sentAddition gives this addition codigoCedente 7 as well, yet the second document is
    // expected to name merchant 8. The lookup thus has to follow the code in the tax document.
    rows.insert(sentAddition(502, uuidB, u"8"_s));
    // Inserted out of order: the walk goes by operation id, then title id.
    rows.insert(operation(2, uuidB, u"D"_s));
    rows.insert(operation(1, uuidA, u"D"_s));
    rows.insert(DemoOperationTitle { .id = 22, .operationsId = 2, .uuid = u"t-2b"_s, .status = u"P"_s });
    rows.insert(DemoOperationTitle { .id = 21, .operationsId = 2, .uuid = u"t-2a"_s, .status = u"D"_s });
    rows.insert(DemoOperationTitle { .id = 12, .operationsId = 1, .uuid = u"t-1b"_s, .status = u"O"_s });
    // The blanks around this uuid must not reach the platform, where the title is expected as
    // "t-1a".
    rows.insert(DemoOperationTitle { .id = 11, .operationsId = 1, .uuid = u" t-1a "_s, .status = u"P"_s });

    // Shares its addition with operation 1 and differs from it by the done mark, so finding a sent
    // addition is not enough to have an operation reported.
    rows.insert(operation(3, uuidA, u"D"_s, u"S"_s));
    rows.insert(DemoOperationTitle { .id = 31, .operationsId = 3, .uuid = u"t-3"_s, .status = u"P"_s });
    rows.insert(sentAddition(503, uuidC, u"7"_s));
    rows.insert(operation(4, uuidC, u"D"_s)); // no titles
    // No addition has this uuid, so there is nothing to take the amounts and the due date from.
    // Its title must not be sent, and the operation stays without a mark.
    rows.insert(operation(5, u"never-sent"_s, u"D"_s));
    rows.insert(DemoOperationTitle { .id = 51, .operationsId = 5, .uuid = u"t-5"_s, .status = u"P"_s });
    rows.insert(operation(6, uuidA, u"R"_s, u"S"_s));
    rows.insert(DemoOperationTitle { .id = 61, .operationsId = 6, .uuid = u"t-6"_s, .status = u"P"_s });
}

// The fault rules are JSON text for the simulated platform. They go in through the options because
// the fixture takes them when it is constructed. A rule names a resource and may set a status, a
// body, or with "nth" the one request it applies to.
testutil::JobFixtureOptions withFaults(const char *faults)
{
    testutil::JobFixtureOptions options;
    options.platform.faults = faults;
    return options;
}

// Splits a document into its lines without their CR LF; trailing blanks stay, as the tests compare
// them. A text that ends with CR LF leaves an empty last piece, which is checked and dropped:
// "a\r\nb\r\n" gives "a" and "b". If the ending is missing, the check fails but the last piece is
// dropped all the same.
QStringList lines(const QByteArray &body)
{
    QStringList split = QString::fromUtf8(body).split(u"\r\n"_s);
    EXPECT_EQ(split.takeLast(), QString()) << "the document ends with CR LF";
    return split;
}

// The number after "Aditivo" is the operation's id and not the addition's number: operation 9 on
// addition 501 is logged with 9. The blanks and accents are part of the compared text.
QString successLine(int operationId, int titles)
{
    return u"Aditivo  Nº: %1 com %2 Títulos, Atualizados com sucesso"_s.arg(operationId).arg(titles);
}

} // namespace

TEST(TitleStatusUpdate, SendsOneDocumentPerAcceptedOperationAndMarksEachDoneByItsUuid)
{
    testutil::JobFixture f;
    twoAcceptedOperations(*f.rows);
    CycleState cycle;

    reportOperationsWithAdditions(*f.ctx, cycle);

    const auto requests = requestsTo(*f.sim, u"titles/update"_s);
    ASSERT_EQ(requests.size(), 2);
    // Compared byte for byte, so the blanks before each CR LF count too. Title 11 comes before 12
    // although it was inserted later, its status P is sent as C while O passes unchanged, and the
    // last title closes with two blanks in place of the comma. The fixture sets no value for
    // "additional_iof", which is expected as "0,00".
    const QByteArray expectedFirst = " { \r\n"
                                     "     \"merchant\":\"12345678000195\",\r\n"
                                     "     \"addition\": { \r\n"
                                     "     \"total\":\"1234,50\",\r\n"
                                     "     \"reference\":\"501\",\r\n"
                                     "     \"discount\":\"34,25\",\r\n"
                                     "     \"paid\":\"1200,25\",\r\n"
                                     "     \"iof\":\"3,10\",\r\n"
                                     "     \"additional_iof\":\"0,00\",\r\n"
                                     "     \"advalorem\":\"5,00\",\r\n"
                                     "     \"operations_expenses\":\"12,00\",\r\n"
                                     "     \"minimum_term\":\"27,50\",\r\n"
                                     "     \"iss\":\"0,60\",\r\n"
                                     "     \"published_at\":\"03/06/2024\" \r\n"
                                     "     }, \r\n"
                                     "     \"titles\" : \r\n"
                                     "     [          \r\n"
                                     "        {            \r\n"
                                     "            \"uuid\":\"t-1a\", \r\n"
                                     "            \"status\":\"C\", \r\n"
                                     "            \"due_date\":\"15/07/2024\" \r\n"
                                     "       }, \r\n"
                                     "        {            \r\n"
                                     "            \"uuid\":\"t-1b\", \r\n"
                                     "            \"status\":\"O\", \r\n"
                                     "            \"due_date\":\"15/07/2024\" \r\n"
                                     "       }  \r\n"
                                     "      ] \r\n"
                                     " }      \r\n";
    EXPECT_EQ(requests[0].body, expectedFirst);

    // The layout is settled by the first document, so this one is parsed and checked for its
    // values. The order of the titles still counts: 21 must come before 22, against the order of
    // insertion.
    const auto second = parseStrictly(requests[1].body);
    EXPECT_EQ(second["merchant"], "98765432100");
    EXPECT_EQ(second["addition"]["reference"], "502");
    EXPECT_EQ(
        second["titles"], nlohmann::ordered_json::parse(R"([{"uuid": "t-2a", "status": "D", "due_date": "15/07/2024"},
                                          {"uuid": "t-2b", "status": "C", "due_date": "15/07/2024"}])"));

    const auto logins = requestsTo(*f.sim, u"auth/login"_s);
    ASSERT_EQ(logins.size(), 1) << "no token was held: one login before the walk";
    for (const auto &request : requests) {
        EXPECT_EQ(request.method, u"PUT"_s);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Authorization"), "Bearer " + f.rest->bearerToken.accessToken().toUtf8());
        EXPECT_EQ(request.status, 200) << request.body.toStdString();
    }

    EXPECT_EQ(f.host.log,
        QStringList({ u"Atualização de Operações Web com Aditivos"_s, successLine(1, 2), successLine(2, 2) }));
    EXPECT_TRUE(f.host.messages.isEmpty()) << f.host.messages.join(u'\n').toStdString();
    EXPECT_EQ(f.host.jsonView, QString::fromUtf8(requests[1].body));
    // The total of 4 fits the two titles each of operations 1 and 2. Steps 1 and 3 are then the
    // places of each operation's first title in the walk, which is why 2 and 4 are not reported.
    EXPECT_EQ(f.host.progress, (std::vector<std::pair<int, int>> { { 0, 4 }, { 1, 4 }, { 3, 4 } }));
    EXPECT_EQ(cycle.selectedCount, 4);
    EXPECT_EQ(cycle.operationsReported, 2);
    // The counter goes up once per document and not per title: two documents with four titles give
    // 2.
    EXPECT_EQ(cycle.tokenUses.value(), 2);

    // Operations 3 and 6 are left out because they were inserted with the mark, so finding it on
    // them would prove nothing. For 4 and 5 the comparison with QString() holds for a null mark
    // and for an empty one.
    const struct {
        int operation;
        QString mark;
    } marks[] = { { 1, u"S"_s }, { 2, u"S"_s }, { 4, QString() }, { 5, QString() } };
    for (const auto &m : marks)
        EXPECT_EQ(operationDoneMark(*f.connection, m.operation), m.mark) << "operation " << m.operation;
}

TEST(TitleStatusUpdate, TitleValuesAreTrimmedAndOnlyAnUpperCasePIsReportedAsC)
{
    testutil::JobFixture f;
    // Room for a status with blanks around it, as a wider column of another installation may hold.
    executeStatement(
        *f.connection, Statement({ u"alter table operacoes_titulos alter column status type varchar(5)"_s }));
    DemoAddition addition = sentAddition(501, uuidA, u"99"_s); // no merchant has code 99
    addition.dueDate.reset();
    f.rows->insert(addition);
    f.rows->insert(operation(1, uuidA, u"D"_s));
    // Trimming has to come before the comparison with P, or " P " would not turn into C. The
    // comparison takes the whole value and respects case, so "PP" and "p" go out as they are. A
    // null uuid or status becomes an empty text and the title is still sent.
    const struct {
        std::optional<QString> uuid;
        std::optional<QString> status;
        const char *uuidSent;
        const char *statusSent;
    } cases[] = {
        { u"t-1"_s, u"P"_s, "t-1", "C" },
        { u"\tt-2 "_s, u" P "_s, "t-2", "C" },
        { u"t-3"_s, u"p"_s, "t-3", "p" },
        { u"t-4"_s, u"O"_s, "t-4", "O" },
        { u"t-5"_s, u"PP"_s, "t-5", "PP" },
        { std::nullopt, std::nullopt, "", "" },
    };
    // The ids follow the order of the table, 1 to 6. Since titles are walked by id, entry i of the
    // document can be compared with case i below.
    int titleId = 0;
    for (const auto &c : cases)
        f.rows->insert(DemoOperationTitle { .id = ++titleId, .operationsId = 1, .uuid = c.uuid, .status = c.status });

    CycleState cycle;
    reportOperationsWithAdditions(*f.ctx, cycle);

    const auto requests = requestsTo(*f.sim, u"titles/update"_s);
    ASSERT_EQ(requests.size(), 1);
    const auto document = parseStrictly(requests[0].body);
    EXPECT_EQ(document["merchant"], "") << "a merchant lookup without a row gives an empty merchant";
    ASSERT_EQ(document["titles"].size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(document["titles"][i]["uuid"], cases[i].uuidSent) << "title " << i + 1;
        EXPECT_EQ(document["titles"][i]["status"], cases[i].statusSent) << "title " << i + 1;
        EXPECT_EQ(document["titles"][i]["due_date"], "30/12/1899") << "a null due date is day zero";
    }
    // Whole lines are counted, including their trailing blanks. Six titles must give five closings
    // with a comma and one without.
    const QStringList sent = lines(requests[0].body);
    EXPECT_EQ(sent.count(u"       }, "_s), int(std::size(cases)) - 1);
    EXPECT_EQ(sent.count(u"       }  "_s), 1);
    // Entry 0 of the log is the heading of the phase, so the first result stands at 1. If it were
    // missing, value() would give an empty string and the comparison would fail without reading
    // past the list.
    EXPECT_EQ(f.host.log.value(1), successLine(1, int(std::size(cases))));
}

TEST(TitleStatusUpdate, OneTitleOperationClosesItsOnlyItemWithoutAComma)
{
    testutil::JobFixture f;
    // An addition without a merchant code: no lookup can find one, the document goes with an empty merchant.
    f.rows->insert(sentAddition(501, uuidA, std::nullopt));
    f.rows->insert(operation(9, uuidA, u"D"_s));
    f.rows->insert(DemoOperationTitle { .id = 1, .operationsId = 9, .uuid = u"only"_s, .status = u"D"_s });

    CycleState cycle;
    reportOperationsWithAdditions(*f.ctx, cycle);

    const auto requests = requestsTo(*f.sim, u"titles/update"_s);
    ASSERT_EQ(requests.size(), 1);
    const QStringList sent = lines(requests[0].body);
    // 17 lines lead up to the opening bracket of the titles, one title takes 5 and the two closing
    // lines make 24. The assertion also guards the access by index below, and mid(17) starts at
    // the title's opening brace.
    ASSERT_EQ(sent.size(), 24);
    EXPECT_EQ(sent[1], u"     \"merchant\":\"\","_s);
    EXPECT_EQ(sent.mid(17),
        QStringList(
            { u"        {            "_s, u"            \"uuid\":\"only\", "_s, u"            \"status\":\"D\", "_s,
                u"            \"due_date\":\"15/07/2024\" "_s, u"       }  "_s, u"      ] "_s, u" }      "_s }));
    EXPECT_EQ(f.host.log.value(1), successLine(9, 1));
    EXPECT_EQ(operationDoneMark(*f.connection, 9), u"S"_s);
}

TEST(TitleStatusUpdate, AMerchantCodeThatIsNoNumberEndsThePhaseBeforeAnythingIsSent)
{
    testutil::JobFixture f;
    // A formatted document stands here where a merchant code is expected. Unlike a null code or a
    // code without a merchant, which both lead to an empty merchant, this text makes the lookup
    // itself fail.
    f.rows->insert(sentAddition(501, uuidA, u"12.345.678/0001-95"_s));
    f.rows->insert(operation(1, uuidA, u"D"_s));
    f.rows->insert(DemoOperationTitle { .id = 1, .operationsId = 1, .uuid = u"t-1"_s, .status = u"P"_s });

    CycleState cycle;
    // The exception leaves the phase instead of being turned into a message for one operation, so
    // a caller has to be ready for it.
    EXPECT_THROW(reportOperationsWithAdditions(*f.ctx, cycle), DatabaseError);

    EXPECT_TRUE(requestsTo(*f.sim, u"titles/update"_s).isEmpty());
    EXPECT_EQ(operationDoneMark(*f.connection, 1), QString());
    EXPECT_EQ(cycle.operationsReported, 0);
}

TEST(TitleStatusUpdate, OnlyAnAnswerHoldingUpperCaseUuidConfirms)
{
    // The decision rests on the letters "UUID" in the answer's text and not on its status. The
    // third case is therefore confirmed despite its 404, while a body with "uuid" in lower case is
    // not.
    const struct {
        const char *what;
        const char *faults;
        bool confirmed;
    } cases[] = {
        { "200 naming uuid in lower case",
            R"({"rules": [{"resource": "titles/update", "body": "{\"status\": 200, \"uuid\": \"abc\"}"}]})", false },
        { "200 without any identifier",
            R"({"rules": [{"resource": "titles/update", "body": "{\"status\": 200, \"messages\": \"ok\"}"}]})", false },
        { "404 whose text holds UUID",
            R"({"rules": [{"resource": "titles/update", "status": 404,
                "body": "{\"status\": 404, \"messages\": \"UUID desconhecido\"}"}]})",
            true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testutil::JobFixture f(withFaults(c.faults));
        f.rows->insert(merchantWithDocument(7, u"12.345.678/0001-95"_s));
        f.rows->insert(sentAddition(501, uuidA, u"7"_s));
        f.rows->insert(operation(1, uuidA, u"D"_s));
        f.rows->insert(DemoOperationTitle { .id = 1, .operationsId = 1, .uuid = u"t-1"_s, .status = u"P"_s });
        f.rows->insert(DemoOperationTitle { .id = 2, .operationsId = 1, .uuid = u"t-2"_s, .status = u"P"_s });

        CycleState cycle;
        reportOperationsWithAdditions(*f.ctx, cycle);

        const auto updates = requestsTo(*f.sim, u"titles/update"_s);
        ASSERT_EQ(updates.size(), 1);
        const QString answer = updates[0].answer; // as the platform sent it
        if (c.confirmed) {
            EXPECT_EQ(f.host.log.mid(1), QStringList { successLine(1, 2) });
            EXPECT_EQ(operationDoneMark(*f.connection, 1), u"S"_s);
            EXPECT_EQ(cycle.operationsReported, 1);
        } else {
            // An answer that does not confirm is logged between two rules with the operation, its
            // number of titles and the platform's text unchanged, so the reason can be read from
            // the log.
            EXPECT_EQ(f.host.log.mid(1),
                QStringList({ ruleLine(), u"Operação Nº: 1"_s, u"Titulos   : 2"_s, answer, ruleLine() }));
            EXPECT_EQ(operationDoneMark(*f.connection, 1), QString());
            EXPECT_EQ(cycle.operationsReported, 0);
        }
        // Holds for the 404 as well: an answer with a body is judged by its text and raises no
        // message, in contrast to the failed request in the next test.
        EXPECT_TRUE(f.host.messages.isEmpty());
    }
}

TEST(TitleStatusUpdate, FailedRequestLeavesTheOperationPendingAndCopiesOnlyWhenAsked)
{
    for (const bool saveJson : { false, true }) {
        SCOPED_TRACE(saveJson ? "Salvar Json ticked" : "Salvar Json not ticked");
        // The rule strikes the first update alone, which is operation 1 because the walk goes by
        // id. Operation 2 gets the platform's normal answer and shows that the failure stays with
        // its own operation.
        testutil::JobFixture f(withFaults(R"({"rules": [{"resource": "titles/update", "nth": 1, "status": 500}]})"));
        twoAcceptedOperations(*f.rows);
        f.host.saveJson = saveJson;
        const QString copyPath = QDir(f.workingFolder()).filePath(u"Json-Operacao-1.txt"_s);
        // The older file is closed when this block ends, so its content is on disk before the
        // phase writes to the same path.
        if (saveJson) {
            QFile old(copyPath); // an earlier copy of the same name is replaced
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("an older copy that is longer than the document that replaces it ... ");
        }

        CycleState cycle;
        reportOperationsWithAdditions(*f.ctx, cycle);

        const auto requests = requestsTo(*f.sim, u"titles/update"_s);
        ASSERT_EQ(requests.size(), 2) << "the walk goes on after the failure";
        EXPECT_EQ(f.host.messages, QStringList { u"Erro: HTTP/1.1 500 Internal Server Error"_s });
        EXPECT_EQ(f.host.log, QStringList({ u"Atualização de Operações Web com Aditivos"_s, successLine(2, 2) }));
        EXPECT_EQ(operationDoneMark(*f.connection, 1), QString());
        EXPECT_EQ(operationDoneMark(*f.connection, 2), u"S"_s);
        EXPECT_EQ(cycle.operationsReported, 1);
        if (saveJson) {
            QFile copy(copyPath);
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
            EXPECT_EQ(copy.readAll(), requests[0].body) << "the document as sent (plain ASCII here)";
        } else {
            EXPECT_FALSE(QFile::exists(copyPath));
        }
        // Counting the files in the folder also shows that operation 2, which succeeded, left no
        // copy even when copies were asked for.
        EXPECT_EQ(QDir(f.workingFolder()).entryList(QDir::Files).size(), saveJson ? 1 : 0);
    }
}

TEST(TitleStatusUpdate, FailedMarkingIsShownAndTheOperationStaysPending)
{
    testutil::JobFixture f;
    twoAcceptedOperations(*f.rows);
    refuseMarkingOperation(*f.connection, 1);

    CycleState cycle;
    reportOperationsWithAdditions(*f.ctx, cycle);

    EXPECT_EQ(requestsTo(*f.sim, u"titles/update"_s).size(), 2);
    // The platform confirmed both operations, so both success lines appear although the marking of
    // operation 1 fails. The reported count follows the marking instead and ends at 1.
    EXPECT_EQ(f.host.log.mid(1), QStringList({ successLine(1, 2), successLine(2, 2) }));
    ASSERT_EQ(f.host.messages.size(), 1);
    EXPECT_TRUE(f.host.messages[0].startsWith(u"Erro Atualizando Aditivo: \r"_s)) << f.host.messages[0].toStdString();
    EXPECT_TRUE(f.host.messages[0].contains(u"MARKING_REFUSED"_s, Qt::CaseInsensitive))
        << f.host.messages[0].toStdString();
    EXPECT_EQ(operationDoneMark(*f.connection, 1), QString());
    EXPECT_EQ(operationDoneMark(*f.connection, 2), u"S"_s);
    EXPECT_EQ(cycle.operationsReported, 1);
}

TEST(TitleStatusUpdate, CounterAt99LogsInAgainRightBeforeTheGroupsRequest)
{
    testutil::JobFixture f;
    twoAcceptedOperations(*f.rows);
    // Puts a token in place before the phase starts. This is the first of the two logins in the
    // journal; the second has to come from the counter.
    renewToken(*f.rest, f.host.login, f.env.regional);
    const QString firstToken = f.rest->bearerToken.accessToken();
    CycleState cycle;
    // Brings the counter to the last value before a renewal. The callback is the login that
    // countItem would ask for, and it must not run yet, so the first document of the phase becomes
    // the 100th item.
    for (int i = 0; i < 99; ++i)
        cycle.tokenUses.countItem([] { ADD_FAILURE() << "no login before the 100th item"; });

    reportOperationsWithAdditions(*f.ctx, cycle);

    QStringList order;
    // Drops the first three parts of the path, counting the empty one before the leading slash:
    // "/a/b/auth/login" becomes "auth/login".
    for (const auto &entry : f.sim->journal())
        order << entry.path.section(u'/', 3);
    EXPECT_EQ(order, QStringList({ u"auth/login"_s, u"auth/login"_s, u"titles/update"_s, u"titles/update"_s }))
        << "the held token is reused at the start; the counter's login comes before the first document";
    const QString renewed = f.rest->bearerToken.accessToken();
    EXPECT_NE(renewed, firstToken);
    for (const auto &request : requestsTo(*f.sim, u"titles/update"_s))
        EXPECT_EQ(request.header("Authorization"), "Bearer " + renewed.toUtf8());
    // The count starts afresh with the renewal: the document that caused the login counts as 1 and
    // the next one as 2.
    EXPECT_EQ(cycle.tokenUses.value(), 2);
}

namespace {

// A host on which the program is told to end once the first operation is reported done.
class StoppingHost : public testutil::RecordingHost {
public:
    // Records the entry first, so the log stays complete, and then raises the flag. The heading of
    // the phase starts with "Atualização" and does not match, so the flag goes up at the first
    // success line, in the middle of an operation.
    void addLogEntry(const QString &entry) override
    {
        RecordingHost::addLogEntry(entry);
        if (entry.startsWith(u"Aditivo "_s))
            stop = true;
    }
};

} // namespace

TEST(TitleStatusUpdate, EndingTheProgramFinishesTheCurrentOperationAndStopsBeforeTheNext)
{
    testutil::JobFixture f;
    twoAcceptedOperations(*f.rows);
    StoppingHost host;
    host.login = f.host.login;
    // The fixture's own context uses its recording host, so a context is put together here from
    // the same connection, client and environment with the stopping host in its place. That host
    // needs the fixture's login, as no token is held when the phase starts.
    JobContext ctx { *f.connection, *f.rest, host, f.env };

    CycleState cycle;
    reportOperationsWithAdditions(ctx, cycle);

    EXPECT_EQ(requestsTo(*f.sim, u"titles/update"_s).size(), 1);
    EXPECT_EQ(operationDoneMark(*f.connection, 1), u"S"_s) << "the operation in hand is finished";
    // Operation 2 was ready to be sent and keeps its pending state, so stopping between operations
    // leaves none half reported.
    EXPECT_EQ(operationDoneMark(*f.connection, 2), QString());
    EXPECT_EQ(cycle.operationsReported, 1);
}
