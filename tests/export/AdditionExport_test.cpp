#include "api/SessionRequests.h"
#include "backoffice/BackofficeConnection.h"
#include "context/CycleState.h"
#include "cycle/ProcessingCycle.h"
#include "export/AdditionDoubts.h"
#include "export/AdditionSend.h"
#include "export/ExportTestSupport.h"
#include "export/PendingAdditions.h"
#include "text/AnsiTextFile.h"
#include "util/QtPrinters.h"
#include "util/TempDir.h"

#include <QDir>
#include <QFile>

#include <thread>

#include <gtest/gtest.h>

#include <algorithm>

using namespace veltrano;
using namespace exporttest;

namespace {

// Gives bare file names, so callers put the folder path back in front before reading. A folder
// that does not exist also gives an empty list.
QStringList archiveFiles(const testutil::JobFixture &f)
{
    return QDir(f.programFolder() + QStringLiteral("/Integracao")).entryList(QDir::Files);
}

} // namespace

TEST(AdditionExport, AnAcceptedAdditionIsWrittenBackWithTheReturnedIdentifierAndArchived)
{
    testutil::JobFixture f;
    insertAdditions(f, 1);
    runCycle(*f.ctx, CycleMode::Manual);

    const QString identifier = identifierAnswered(*f.sim, 1);
    ASSERT_EQ(identifier.size(), 36);
    const AdditionState state = additionState(f, 7, 1);
    EXPECT_EQ(state.uuid, identifier);
    EXPECT_EQ(state.atualizadoWeb, QStringLiteral("S"));
    EXPECT_TRUE(f.host.log.contains(QStringLiteral("Reg: 1  Aditivo  Nº: 1 com 2 Títulos, adicionado com sucesso")));
    EXPECT_TRUE(f.host.log.contains(QStringLiteral("Total de Aditivos Novos: 1")));
    EXPECT_TRUE(f.host.messages.isEmpty());

    const QStringList files = archiveFiles(f);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Aditivo-1-\\d{4}-\\d{2}-\\d{2} \\d{4}\\.adt$"))
                    .match(files.first())
                    .hasMatch())
        << files.first().toStdString();
    const QByteArray bytes
        = testutil::readFileBytes(f.programFolder() + QStringLiteral("/Integracao/") + files.first());
    EXPECT_EQ(bytes,
        QByteArray("Aditivo  N\xBA: 1 com 2 T\xEDtulos, adicionado com sucesso\r\n"
                   "T\xEDtulo: NF-11 Data: 01/06/2024 Valor: 50,00 Vencimento: 01/07/2024 Status: A\r\n"
                   "T\xEDtulo: NF-12 Data: 01/06/2024 Valor: 50,00 Vencimento: 01/07/2024 Status: A\r\n"));

    // A second run finds nothing pending and sends nothing.
    const qsizetype requestsBefore = f.sim->journal().size();
    runCycle(*f.ctx, CycleMode::Manual);
    EXPECT_EQ(resourcesCalled(*f.sim).mid(requestsBefore), QStringList { QStringLiteral("auth/login") });
}

// Addition numbers repeat across borderôs: two additions numbered 1 accepted in the same minute keep a file each.
TEST(AdditionExport, AdditionsOfOneNumberAcceptedInOneMinuteKeepAnArchiveFileEach)
{
    testutil::JobFixture f;
    insertAdditions(f, 1);
    // Same number 1, but borderô 8, with a title of its own (NF-81) by which its file can be told
    // from that of borderô 7.
    const DemoAddition other = pendingAddition(8, 1, 1);
    f.rows->insert(other);
    addTitle(*f.rows, 81, other);

    runCycle(*f.ctx, CycleMode::Manual);
    ASSERT_TRUE(f.host.log.contains(QStringLiteral("Total de Aditivos Novos: 2")));

    QStringList files = archiveFiles(f);
    // Counts 25 characters: 10 for "Aditivo-1-", 10 for the date, a blank and 4 for the time.
    // Cutting both names there leaves out the " (2)" and the extension, so two files of the same
    // minute compare equal.
    const qsizetype stampedName = QStringLiteral("Aditivo-1-yyyy-mm-dd hhmm").size();
    // With different minutes the names differ by themselves and no " (2)" is needed, so the run
    // would say nothing about the clash under test.
    if (files.size() == 2 && files[0].left(stampedName) != files[1].left(stampedName))
        GTEST_SKIP() << "the minute turned between the two additions: " << files.join(u' ').toStdString();
    ASSERT_EQ(files.size(), 2) << files.join(u' ').toStdString();
    // Puts the numbered file first: after the shared 25 characters, " (2).adt" goes on with a
    // blank (0x20) and ".adt" with a dot (0x2E). Hence files[0] is the second addition's file and
    // files[1] the first one's.
    std::sort(files.begin(), files.end());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Aditivo-1-\\d{4}-\\d{2}-\\d{2} \\d{4} \\(2\\)\\.adt$"))
                    .match(files[0])
                    .hasMatch())
        << files[0].toStdString();
    const QByteArray first = testutil::readFileBytes(f.programFolder() + QStringLiteral("/Integracao/") + files[1]);
    const QByteArray second = testutil::readFileBytes(f.programFolder() + QStringLiteral("/Integracao/") + files[0]);
    EXPECT_TRUE(first.contains("NF-11") && first.contains("NF-12")) << first.toStdString();
    EXPECT_TRUE(second.contains("NF-81")) << second.toStdString();
}

// Answers without "UUID" leave the addition pending, with the answer logged.
TEST(AdditionExport, AnswersWithoutAnIdentifierLeaveTheAdditionPending)
{
    struct Case {
        const char *name;
        QByteArray faults;
    };
    const Case cases[] = {
        { "lower-case uuid",
            R"({"rules": [{"resource": "titles/add", "body": "{\"status\": 200, \"uuid\": \"6f1c2a9e-0d4b-4c55-9a77-31e0b2c4d5e6\"}"}]})" },
        { "html page", R"({"rules": [{"resource": "titles/add", "html": true}]})" },
        { "422 refusal", R"({"rules": [{"resource": "titles/add", "status": 422}]})" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testutil::JobFixtureOptions options;
        options.platform.faults = c.faults;
        testutil::JobFixture f(options);
        insertAdditions(f, 1);
        f.host.saveJson = true;
        runCycle(*f.ctx, CycleMode::Manual);

        EXPECT_TRUE(additionState(f, 7, 1).uuidIsNull);
        EXPECT_TRUE(archiveFiles(f).isEmpty());
        const qsizetype at = f.host.log.indexOf(QStringLiteral("Borderô Nº: 7"));
        ASSERT_GE(at, 1);
        const QString rule(91, QLatin1Char('-'));
        EXPECT_EQ(f.host.log.mid(at - 1, 7),
            (QStringList { rule, QStringLiteral("Borderô Nº: 7"), QStringLiteral("Aditivo Nº: 1"),
                QStringLiteral("Cedente   : 1-Cedente 1 Ltda"), QStringLiteral("Titulos   : 2"),
                f.sim->journal().last().answer, rule }));
        // "Salvar Json" keeps the document that was sent, in the working folder.
        const QByteArray copy = testutil::readFileBytes(f.workingFolder() + QStringLiteral("/Json-7.txt"));
        EXPECT_EQ(copy, f.sim->journal().last().body);
    }
}

TEST(AdditionExport, NoCopyOfARejectedDocumentWithoutSalvarJson)
{
    testutil::JobFixtureOptions options;
    // The same refusal as in the test above, where a copy is kept with saveJson on. Here the
    // option is left as the fixture sets it, and the folder must stay empty.
    options.platform.faults = R"({"rules": [{"resource": "titles/add", "status": 422}]})";
    testutil::JobFixture f(options);
    insertAdditions(f, 1);
    runCycle(*f.ctx, CycleMode::Manual);
    EXPECT_TRUE(QDir(f.workingFolder()).entryList(QDir::Files).isEmpty());
}

// An answer of 500 or above may be a gateway's, after the platform behind it took the document: the addition is
// held in doubt with what the answer said, the error is shown, and the next addition waits for the next run.
TEST(AdditionExport, AServerErrorHoldsTheAdditionInDoubtAndTheNextForTheNextRun)
{
    testutil::JobFixtureOptions options;
    options.platform.faults = R"({"rules": [{"resource": "titles/add", "nth": 1, "status": 500}]})";
    testutil::JobFixture f(options);
    insertAdditions(f, 2);
    runCycle(*f.ctx, CycleMode::Manual);

    EXPECT_EQ(f.host.messages, QStringList { QStringLiteral("Erro: HTTP/1.1 500 Internal Server Error") });
    EXPECT_EQ(resourcesCalled(*f.sim).count(QStringLiteral("titles/add")), 1);
    EXPECT_TRUE(additionState(f, 7, 1).uuidIsNull);
    EXPECT_TRUE(additionState(f, 7, 2).uuidIsNull);
    const QStringList held = f.host.log.filter(QStringLiteral("em dúvida desde"));
    ASSERT_EQ(held.size(), 1) << f.host.log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(held.first().startsWith(QStringLiteral("Aditivo Nº: 1 (borderô 7, ")));
    EXPECT_TRUE(held.first().contains(QStringLiteral(
        "respondeu \"HTTP/1.1 500 Internal Server Error\" (a resposta diz "
        "\"{\"messages\":\"Internal Server Error\",\"status\":500}\") ao documento enviado: ela pode tê-lo recebido")))
        << held.first().toStdString();

    runCycle(*f.ctx, CycleMode::Manual);
    EXPECT_EQ(resourcesCalled(*f.sim).count(QStringLiteral("titles/add")), 2) << "the addition in doubt was sent again";
    EXPECT_TRUE(additionState(f, 7, 1).uuidIsNull);
    EXPECT_EQ(additionState(f, 7, 2).uuid, identifierAnswered(*f.sim, 2));
}

// Only successful write-backs are counted, so the addition after a failed one repeats its number.
TEST(AdditionExport, AFailedWriteBackIsShownAndNotCounted)
{
    testutil::JobFixture f;
    insertAdditions(f, 2);
    executeStatement(*f.connection,
        Statement({ QStringLiteral("create exception e_bloqueado 'aditivo bloqueado para alteracao'") }));
    executeStatement(*f.connection,
        Statement({ QStringLiteral("create trigger tg_bloqueia for aditivos before update as begin"),
            QStringLiteral("  if (new.aditivo = 1 and new.uuid is not null) then exception e_bloqueado;"),
            QStringLiteral("end") }));

    runCycle(*f.ctx, CycleMode::Manual);

    ASSERT_EQ(f.host.messages.size(), 1);
    EXPECT_TRUE(f.host.messages.first().startsWith(QStringLiteral("Erro Atualizando Aditivo: \r")));
    EXPECT_TRUE(f.host.messages.first().contains(QStringLiteral("aditivo bloqueado")));
    EXPECT_EQ(f.host.log.count(QStringLiteral("Reg: 1  Aditivo  Nº: 1 com 2 Títulos, adicionado com sucesso")), 1);
    EXPECT_EQ(f.host.log.count(QStringLiteral("Reg: 1  Aditivo  Nº: 2 com 2 Títulos, adicionado com sucesso")), 1);
    EXPECT_TRUE(f.host.log.contains(QStringLiteral("Total de Aditivos Novos: 1")));
    EXPECT_TRUE(additionState(f, 7, 1).uuidIsNull);
    EXPECT_EQ(additionState(f, 7, 2).uuid, identifierAnswered(*f.sim, 2));
}

// The platform holds an accepted addition: an archive file that cannot be written must not leave it pending,
// or the next run would send it again.
TEST(AdditionExport, AnArchiveFailureStillWritesTheAcceptedAdditionBackThenEndsTheRun)
{
    testutil::JobFixture f;
    insertAdditions(f, 2);
    const QString archiveFolder = f.programFolder() + QStringLiteral("/Integracao");
    ASSERT_TRUE(QDir(archiveFolder).removeRecursively());
    testutil::writeFileBytes(archiveFolder, "not a folder"); // every archive write fails

    try {
        runCycle(*f.ctx, CycleMode::Manual);
        FAIL() << "the run should end with the archive failure";
    } catch (const FileWriteError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(
            QStringLiteral("o aditivo 1 foi aceito pela plataforma e atualizado no banco")))
            << e.what();
    }
    EXPECT_EQ(additionState(f, 7, 1).uuid, identifierAnswered(*f.sim, 1));
    EXPECT_TRUE(additionState(f, 7, 2).uuidIsNull) << "the run ended before the next addition";

    // With the folder back, the next run sends only what is left, and nothing twice.
    ASSERT_TRUE(QFile::remove(archiveFolder));
    ASSERT_TRUE(QDir().mkpath(archiveFolder));
    runCycle(*f.ctx, CycleMode::Manual);
    EXPECT_EQ(resourcesCalled(*f.sim).count(QStringLiteral("titles/add")), 2);
    EXPECT_EQ(additionState(f, 7, 2).uuid, identifierAnswered(*f.sim, 2));
}

// Another transaction (a second copy of the program, or a person editing the addition) holds the row: this run
// leaves it for the next cycle instead of sending it, and goes on with the next.
TEST(AdditionExport, AnAdditionThatAnotherCopyIsSendingIsLeftToIt)
{
    testutil::JobFixture f;
    insertAdditions(f, 2);
    BackofficeConnection otherCopy(f.connection->settings());
    const Statement hold({ QStringLiteral("update aditivos set atualizado_web = atualizado_web where aditivo = 1") });
    std::unique_ptr<HeldTransaction> held = otherCopy.beginHeldTransaction();
    ASSERT_EQ(executeStatement(*held, hold), 1);

    runCycle(*f.ctx, CycleMode::Manual);

    EXPECT_TRUE(f.host.log.contains(
        QStringLiteral("Aditivo Nº: 1 (borderô 7) está em uso por outra transação; fica para o próximo ciclo.")));
    EXPECT_EQ(resourcesCalled(*f.sim).count(QStringLiteral("titles/add")), 1);
    EXPECT_TRUE(f.host.log.contains(QStringLiteral("Total de Aditivos Novos: 1")));
    held.reset(); // the other copy gives up: the addition is pending again for the next run
    EXPECT_TRUE(additionState(f, 7, 1).uuidIsNull);
    EXPECT_EQ(additionState(f, 7, 2).uuid, identifierAnswered(*f.sim, 1));

    // Sent meanwhile by the other copy: no longer pending when this run comes to it.
    const Statement sentElsewhere(
        { QStringLiteral("update aditivos set uuid = '00000000-0000-4000-8000-000000000001', atualizado_web = 'S' "
                         "where aditivo = 1") });
    std::unique_ptr<HeldTransaction> sending = otherCopy.beginHeldTransaction();
    ASSERT_EQ(executeStatement(*sending, sentElsewhere), 1);
    f.host.log.clear();
    std::thread commitLater([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sending->commit();
    });
    // Until the other copy commits, the addition is still pending in this run's selection and locked.
    runCycle(*f.ctx, CycleMode::Manual);
    commitLater.join();
    EXPECT_EQ(resourcesCalled(*f.sim).count(QStringLiteral("titles/add")), 1) << "nothing sent twice";
}

TEST(AdditionExport, AnAnswerHoldingUuidTakesTheAdditionWithTheIdentifierItCanRead)
{
    const QString id = QStringLiteral("6f1c2a9e-0d4b-4c55-9a77-31e0b2c4d5e6");
    // "taken" follows from the upper-case text UUID standing anywhere in the answer, even outside
    // valid JSON, as the second case shows. The identifier is filled when a complete one can be
    // read: cut to 30 characters it ends in "31e0b2" instead of twelve digits, so the answer is
    // taken with an empty identifier.
    const struct {
        QString answer;
        bool taken;
        QString identifier;
    } cases[] = {
        { QStringLiteral("{\"UUID\": \"") + id + QStringLiteral("\"}"), true, id },
        { QStringLiteral("x UUID\": \"") + id, true, id },
        { QStringLiteral("{\"status\": 200, \"UUID\":\"") + id + QStringLiteral("\"}"), true, id },
        { QStringLiteral("{\"UUID\" : \"") + id + QStringLiteral("\", \"messages\": \"ok\"}"), true, id },
        { QStringLiteral("{\"UUID\": \"") + id.left(30) + QStringLiteral("\"}"), true, QString() },
        { QStringLiteral("{\"UUID\": null}"), true, QString() },
        { QStringLiteral("UUID pendente de geração"), true, QString() },
        { QStringLiteral("{\"UUID\": \"<script>\"}"), true, QString() },
        { QStringLiteral("{\"uuid\": \"") + id + QStringLiteral("\"}"), false, QString() },
        { QString(), false, QString() },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        const AdditionAnswer answer = readAdditionAnswer(c.answer);
        EXPECT_EQ(answer.taken, c.taken);
        // A null QString equals an empty one, so either counts as "no identifier" here.
        EXPECT_EQ(answer.identifier, c.identifier);
    }
}

// Whatever form the platform's acceptance comes in, the addition goes out once over several runs, and nothing
// but a well-formed identifier, or null, is stored. An answer holding only a lower-case "uuid" is a refusal:
// the addition stays pending and is sent again.
TEST(AdditionExport, AnAcceptedAdditionIsSentOnceWhateverFormItsAcceptanceComesIn)
{
    const struct {
        const char *name;
        QByteArray faults;
        int sent; // "titles/add" requests over three runs
        bool identifier; // a well-formed identifier stored (else null)
        bool pending;
    } cases[] = {
        { "the usual shape", "", 1, true, false },
        { "no blank after the colon", R"({"rules": [{"resource": "titles/add", "malformed_uuid": true}]})", 1, true,
            false },
        { "UUID in a text without an identifier",
            R"({"rules": [{"resource": "titles/add", "body": "{\"status\": 200, \"messages\": \"UUID em processamento\"}"}]})",
            1, false, false },
        { "only a lower-case uuid",
            R"({"rules": [{"resource": "titles/add", "body": "{\"status\": 200, \"uuid\": \"6f1c2a9e-0d4b-4c55-9a77-31e0b2c4d5e6\"}"}]})",
            3, false, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testutil::JobFixtureOptions options;
        options.platform.faults = c.faults;
        testutil::JobFixture f(options);
        insertAdditions(f, 1);
        runCycle(*f.ctx, CycleMode::Automatic);
        const bool told = std::any_of(f.host.log.begin(), f.host.log.end(),
            [](const QString &entry) { return entry.contains(QStringLiteral("não traz um identificador legível")); });
        EXPECT_EQ(told, !c.pending && !c.identifier) << "the operator is told of an acceptance without identifier";
        for (int run = 1; run < 3; ++run)
            runCycle(*f.ctx, CycleMode::Automatic);

        EXPECT_EQ(resourcesCalled(*f.sim).count(QStringLiteral("titles/add")), c.sent);
        const AdditionState state = additionState(f, 7, 1);
        EXPECT_EQ(state.atualizadoWeb, c.pending ? QString() : QStringLiteral("S"));
        if (c.identifier)
            EXPECT_EQ(state.uuid, identifierAnswered(*f.sim, 1));
        else
            EXPECT_TRUE(state.uuidIsNull) << state.uuid.toStdString();
    }
}

namespace {

// A record of an addition held in doubt, written into the folder as a program that sent it would leave it.
InFlightAddition putInDoubt(const AdditionsInFlight &inFlight, int number, const QString &reason)
{
    InFlightAddition record;
    record.key = keyOf(number);
    record.state = InFlightAddition::State::InDoubt;
    record.sentAt = QDateTime::currentDateTime();
    record.reason = reason;
    inFlight.put(record);
    return record;
}

qint64 execute(testutil::JobFixture &f, const QString &sql)
{
    return executeStatement(*f.connection, Statement({ sql }));
}

} // namespace

// The platform took the document and the answer was lost; the operator says it is on the platform. Before the next
// cycle writes that identifier back, the addition is edited in the back office (or deleted and entered again under
// its key): the identifier belongs to the document the platform holds, so it is never written to the row, which
// is held until the operator releases it, and then goes out once as it is now.
TEST(AdditionExport, AnIdentifierIsNeverWrittenToAnAdditionThatChangedAfterItWasSent)
{
    testutil::JobFixtureOptions options;
    options.platform.faults
        = R"({"rules": [{"resource": "titles/add", "nth": 1, "after_processing": true, "drop": true}]})";
    testutil::JobFixture f(options);
    insertAdditions(f, 1, 2);
    const AdditionsInFlight inFlight(f.programFolder());

    runCycle(*f.ctx, CycleMode::Automatic);
    ASSERT_EQ(inFlight.find(keyOf(1)).value_or(InFlightAddition {}).state, InFlightAddition::State::InDoubt);
    const QString oldIdentifier = identifierStored(*f.sim, 1);
    ASSERT_EQ(oldIdentifier.size(), 36);
    answerAdditionOnPlatform(*f.connection, inFlight, keyOf(1), oldIdentifier);

    ASSERT_EQ(execute(f,
                  QStringLiteral("update movimento_geral set valor_titulo = valor_titulo + 1 where id_movimento = 11")),
        1);
    f.host.log.clear();
    runCycle(*f.ctx, CycleMode::Automatic);
    EXPECT_TRUE(additionState(f, 7, 1).uuidIsNull) << "the old identifier was written to the changed addition";
    const std::optional<InFlightAddition> held = inFlight.find(keyOf(1));
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->state, InFlightAddition::State::InDoubt);
    EXPECT_TRUE(held->reason.contains(QStringLiteral("mudou no banco de dados depois de enviado")))
        << held->reason.toStdString();
    EXPECT_TRUE(std::any_of(f.host.log.begin(), f.host.log.end(), [](const QString &entry) {
        return entry.contains(QStringLiteral("mudou no banco de dados depois de enviado"));
    }));
    EXPECT_EQ(resourcesCalled(*f.sim).count(QStringLiteral("titles/add")), 1);

    EXPECT_TRUE(held->reason.contains(QStringLiteral("não está mais no aditivo"))) << held->reason.toStdString();
    EXPECT_EQ(held->identifier, oldIdentifier) << "an identifier the platform gave is never thrown away";
    releaseAdditionInDoubt(*f.connection, inFlight, keyOf(1));
    runCycle(*f.ctx, CycleMode::Manual);
    EXPECT_EQ(resourcesCalled(*f.sim).count(QStringLiteral("titles/add")), 2);
    EXPECT_EQ(additionState(f, 7, 1).uuid, identifierStored(*f.sim, 2));
    EXPECT_NE(identifierStored(*f.sim, 2), oldIdentifier);

    // Unchanged, the operator's answer is written back as it was given.
    EXPECT_TRUE(inFlight.all().isEmpty());
}

// A record that appears for an addition after the run settled its records (another program at the folder) is
// honoured: the addition is not sent, and the record stays as it was.
TEST(AdditionExport, ARecordAlreadyThereWhenTheAdditionIsClaimedIsNeverOverwritten)
{
    testutil::JobFixture f;
    insertAdditions(f, 1, 1);
    const AdditionsInFlight inFlight(f.programFolder());
    const SelectedRows pending = selectPendingAdditions(*f.connection, std::nullopt);
    ASSERT_EQ(pending.size(), 1);

    const InFlightAddition other = putInDoubt(inFlight, 1, QStringLiteral("enviado por outro programa"));

    CycleState cycle;
    renewToken(f.ctx->platform, f.ctx->login(), f.ctx->env.regional);
    AdditionSend(*f.ctx, cycle, inFlight, pending.at(0)).run();

    EXPECT_EQ(resourcesCalled(*f.sim).count(QStringLiteral("titles/add")), 0);
    const std::optional<InFlightAddition> kept = inFlight.find(keyOf(1));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->state, InFlightAddition::State::InDoubt);
    EXPECT_EQ(kept->reason, other.reason);
    EXPECT_TRUE(std::any_of(f.host.log.begin(), f.host.log.end(),
        [](const QString &entry) { return entry.contains(QStringLiteral("já tem um registro de envio")); }));
    EXPECT_TRUE(additionState(f, 7, 1).uuidIsNull);
}

// A doubt of this program's that the database resolved another way (another installation sent the addition and
// wrote it back) ends with a word in the log, not silently.
TEST(AdditionExport, ARecordWhoseAdditionWasWrittenBackElsewhereIsDroppedWithAWord)
{
    testutil::JobFixture f;
    insertAdditions(f, 1, 1);
    const AdditionsInFlight inFlight(f.programFolder());
    putInDoubt(inFlight, 1, QStringLiteral("o documento foi enviado e a plataforma não respondeu"));
    ASSERT_EQ(execute(f,
                  QStringLiteral("update aditivos set uuid = '00000000-0000-4000-8000-00000000000a', "
                                 "atualizado_web = 'S' where aditivo = 1")),
        1);

    runCycle(*f.ctx, CycleMode::Automatic);
    EXPECT_FALSE(inFlight.find(keyOf(1)).has_value());
    EXPECT_TRUE(f.host.log.contains(QStringLiteral("Aditivo Nº: 1 (borderô 7) já consta como enviado no banco de dados "
                                                   "(UUID 00000000-0000-4000-8000-00000000000a); "
                                                   "o registro de envio (em dúvida) deste programa foi descartado.")))
        << f.host.log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(resourcesCalled(*f.sim).count(QStringLiteral("titles/add")), 0);
}

// What people leave in the folder of records (a copy of a record, a note) is not a record: the addition of the
// copy goes out as any pending one, and each such name is told once, not every cycle.
TEST(AdditionExport, NamesInTheFolderOfRecordsThatAreNotRecordsAreToldOnceAndBlockNothing)
{
    testutil::JobFixture f;
    insertAdditions(f, 1, 1);
    const AdditionsInFlight inFlight(f.programFolder());
    ASSERT_TRUE(QDir().mkpath(inFlight.folder()));
    for (const char *name : { "Aditivo-7-1-1-1 (copy).txt", "leia-me.txt" }) {
        QFile file(inFlight.folder() + QLatin1Char('/') + QString::fromUtf8(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Aditivo]\nEstado=em dúvida\n");
    }
    const auto toldAbout = [&](const QString &name) {
        return std::count_if(f.host.log.begin(), f.host.log.end(),
            [&](const QString &entry) { return entry.contains(name) && entry.contains(QStringLiteral("não é um")); });
    };

    runCycle(*f.ctx, CycleMode::Automatic);
    EXPECT_EQ(toldAbout(QStringLiteral("Aditivo-7-1-1-1 (copy).txt")), 1);
    EXPECT_EQ(toldAbout(QStringLiteral("leia-me.txt")), 1);
    EXPECT_EQ(additionState(f, 7, 1).atualizadoWeb, QStringLiteral("S")) << "the copy held its addition";
    EXPECT_EQ(resourcesCalled(*f.sim).count(QStringLiteral("titles/add")), 1);

    f.host.log.clear();
    runCycle(*f.ctx, CycleMode::Automatic);
    EXPECT_EQ(toldAbout(QStringLiteral("leia-me.txt")), 0) << "told again in the next cycle";
    EXPECT_TRUE(QFile::exists(inFlight.folder() + QStringLiteral("/leia-me.txt"))) << "left alone";
}
