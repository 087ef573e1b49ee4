// The back office's own database is used by people all day: a cycle fires none of its triggers but by the
// updates it means, a failure of one row fails that item only, and nothing of ours stays locked or open while a
// message box waits for a person.

#include "backoffice/Statement.h"
#include "faults/FaultSuiteSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace faults;

namespace {

void runDdl(BackofficeConnection &connection, const QStringList &statements)
{
    for (const QString &statement : statements)
        executeStatement(connection, Statement({ statement }));
}

// Before-update triggers that record every call on the two tables the agent writes.
void recordUpdates(BackofficeConnection &connection)
{
    runDdl(connection,
        { QStringLiteral("create table auditoria (tabela varchar(30), chave integer)"),
            QStringLiteral("create trigger tg_audita_aditivos for aditivos before update as begin"
                           "  insert into auditoria values ('aditivos', new.aditivo); end"),
            QStringLiteral("create trigger tg_audita_operacoes for operacoes_aditivos before update as begin"
                           "  insert into auditoria values ('operacoes_aditivos', new.id); end") });
}

QList<QPair<QString, int>> auditRows(BackofficeConnection &reader)
{
    QList<QPair<QString, int>> rows;
    for (const Row q :
        selectRows(reader, Statement({ QStringLiteral("select tabela, chave from auditoria order by tabela, chave") })))
        rows.append(
            { q.fieldAsText(QStringLiteral("tabela")).trimmed(), int(q.fieldAsInteger(QStringLiteral("chave"))) });
    return rows;
}

} // namespace

// A cycle that exports, has one addition rejected and reports every operation updates each row it means to
// update and no other: an addition twice (its in-flight mark, then its write-back, or the value put back after a
// refusal), an operation once (its done-marking); a trigger that refuses one addition's update and one
// operation's done-marking fails those two items only.
TEST(BackOfficeInUse, TriggersFireOnlyForTheUpdatesTheCycleMeansAndARefusingOneFailsOnlyItsItem)
{
    FaultWorld world;
    recordUpdates(*world.checker);
    runDdl(*world.checker,
        { QStringLiteral("create exception e_recusado 'registro bloqueado pelo back office'"),
            QStringLiteral("create trigger tg_recusa_aditivo for aditivos before update as begin"
                           "  if (new.aditivo = 4) then exception e_recusado; end"),
            QStringLiteral("create trigger tg_recusa_operacao for operacoes_aditivos before update as begin"
                           "  if (new.id = 3) then exception e_recusado; end") });
    world.startPlatform(R"({"rules": [{"resource": "titles/add", "nth": 1, "status": 422}]})");

    ASSERT_FALSE(world.runCycle().has_value());

    // Additions 2 and 3 marked and written back; 4's mark refused by its trigger (never sent); 1 (sent first)
    // marked, rejected by the platform and put back. Operations 1 and 2 through "titles/update", 4 through
    // "operations/set-status", 3 refused by its trigger, 5 never.
    const QList<QPair<QString, int>> expected { { QStringLiteral("aditivos"), 1 }, { QStringLiteral("aditivos"), 1 },
        { QStringLiteral("aditivos"), 2 }, { QStringLiteral("aditivos"), 2 }, { QStringLiteral("aditivos"), 3 },
        { QStringLiteral("aditivos"), 3 }, { QStringLiteral("operacoes_aditivos"), 1 },
        { QStringLiteral("operacoes_aditivos"), 2 }, { QStringLiteral("operacoes_aditivos"), 4 } };
    EXPECT_EQ(auditRows(*world.checker), expected);
    ASSERT_EQ(world.host.messages.size(), 2) << world.host.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(world.host.messages[0].startsWith(QStringLiteral("Erro: Aditivo Nº: 4 ")))
        << world.host.messages[0].toStdString();
    EXPECT_TRUE(world.host.messages[0].contains(QStringLiteral("não pôde ser marcado em envio")));
    EXPECT_TRUE(world.host.messages[1].startsWith(QStringLiteral("Erro Atualizando Aditivo: \r")))
        << world.host.messages[1].toStdString();
    for (const QString &message : world.host.messages)
        EXPECT_TRUE(message.contains(QStringLiteral("registro bloqueado pelo back office"))) << message.toStdString();
    EXPECT_TRUE(world.host.log.contains(QStringLiteral("Total de Aditivos Novos: 2")));
    EXPECT_TRUE(world.host.log.contains(QStringLiteral("Total de Operações Com Aditivos  : 2")));
    EXPECT_TRUE(world.host.log.contains(QStringLiteral("Total de Operações Sem Aditivos  : 1")));
}

// The agent's database user may not lock or update aditivos (a back office that grants it less than it needs):
// each addition fails on its own, told in a message box, and the run goes on to report the operations.
TEST(BackOfficeInUse, AClaimTheDatabaseRefusesFailsThatItemAndTheRunGoesOn)
{
    FaultWorld world;
    runDdl(*world.checker,
        { QStringLiteral("grant select on aditivos to integrador"),
            QStringLiteral("grant select on cedentes to integrador"),
            QStringLiteral("grant select on sacados to integrador"),
            QStringLiteral("grant select on movimento_geral to integrador"),
            QStringLiteral("grant select, update on operacoes_aditivos to integrador"),
            QStringLiteral("grant select on operacoes_titulos to integrador") });
    ConnectionSettings limited = world.connection->settings();
    limited.user = QStringLiteral("INTEGRADOR");
    BackofficeConnection connection(limited);
    JobContext ctx { connection, *world.rest, world.host, world.env };
    world.startPlatform();

    world.host.messages.clear();
    ASSERT_NO_THROW(runCycle(ctx, CycleMode::Automatic));

    ASSERT_EQ(world.host.messages.size(), 4) << world.host.messages.join(QLatin1Char('\n')).toStdString();
    for (const QString &message : world.host.messages) {
        EXPECT_TRUE(message.startsWith(QStringLiteral("Erro: Aditivo Nº: "))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("não pôde ser reservado no banco de dados")))
            << message.toStdString();
    }
    EXPECT_TRUE(world.record().of(QStringLiteral("titles/add")).isEmpty());
    EXPECT_TRUE(world.host.log.contains(QStringLiteral("Total de Operações Com Aditivos  : 2")));
    EXPECT_TRUE(world.host.log.contains(QStringLiteral("Total de Operações Sem Aditivos  : 2")));
}

namespace {

// A host whose message box waits until the test has looked at the database, as a person at the window would.
class WaitingHost : public FaultHost {
public:
    std::function<void(const QString &text)> whileBoxIsOpen;

    void showMessage(const QString &text) override
    {
        FaultHost::showMessage(text);
        if (whileBoxIsOpen)
            whileBoxIsOpen(text);
    }
};

struct BoxCase {
    const char *name;
    const char *faults;
    const char *trigger; // DDL of a trigger that refuses an update, or nullptr
    const char *message; // how the box starts
    const char *rowUpdate; // what a person at the back office changes while the box is open
};

const BoxCase boxCases[] = {
    { "AdditionRequestFails", R"({"rules": [{"resource": "titles/add", "nth": 1, "status": 500}]})", nullptr,
        "Erro: ", "update aditivos set liquido = liquido + 1 where aditivo = 1" },
    { "AdditionWriteBackFails", "",
        "create trigger tg_recusa for aditivos before update as begin"
        "  if (new.aditivo = 1 and new.uuid is not null) then exception e_recusado; end",
        "Erro Atualizando Aditivo: ", "update aditivos set liquido = liquido + 1 where aditivo = 1" },
    { "TitleUpdateFails", R"({"rules": [{"resource": "titles/update", "nth": 1, "status": 503}]})", nullptr,
        "Erro: ", "update operacoes_aditivos set status = status where id = 1" },
    { "StatusAcknowledgementFails", R"({"rules": [{"resource": "operations/set-status", "nth": 1, "status": 500}]})",
        nullptr, "Erro: ", "update operacoes_aditivos set status = status where id = 3" },
    { "DoneMarkingFails", "",
        "create trigger tg_recusa for operacoes_aditivos before update as begin"
        "  if (new.id = 3 and new.atualizado = 'S') then exception e_recusado; end",
        "Erro Atualizando Aditivo: ", "update operacoes_aditivos set status = status where id = 3" },
};

void PrintTo(const BoxCase &c, std::ostream *out)
{
    *out << c.name;
}

class MessageBoxes : public ::testing::TestWithParam<BoxCase> { };

} // namespace

// While a message box of the cycle waits, the agent's attachment has no transaction open, and a person can
// change the very row the box is about at once (no wait).
TEST_P(MessageBoxes, NothingOfOursIsOpenOrLockedWhileABoxWaits)
{
    const BoxCase &c = GetParam();
    FaultWorld world;
    runDdl(*world.checker, { QStringLiteral("create exception e_recusado 'registro bloqueado pelo back office'") });
    if (c.trigger)
        runDdl(*world.checker, { QString::fromUtf8(c.trigger) });
    world.startPlatform(QByteArray(c.faults));

    const qint64 agentAttachment = selectRows(
        *world.connection, Statement({ QStringLiteral("select current_connection as id from rdb$database") }))
                                       .first()
                                       .fieldAsInteger(QStringLiteral("id"));

    // The cycle runs on a thread of its own, as on the engine; each box waits until this thread has looked.
    WaitingHost host;
    host.login = world.host.login;
    JobContext ctx { *world.connection, *world.rest, host, world.env };
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<QString> openBox;
    bool looked = false;
    host.whileBoxIsOpen = [&](const QString &text) {
        std::unique_lock lock(mutex);
        openBox = text;
        looked = false;
        changed.notify_all();
        changed.wait(lock, [&] { return looked; });
    };
    bool finished = false;
    std::thread cycle([&] {
        try {
            runCycle(ctx, CycleMode::Automatic);
        } catch (const std::exception &e) {
            ADD_FAILURE() << "the cycle ended with " << e.what();
        }
        std::lock_guard lock(mutex);
        finished = true;
        changed.notify_all();
    });

    int boxes = 0;
    for (;;) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return finished || (openBox && !looked); });
        if (!openBox || looked)
            break;
        ++boxes;
        SCOPED_TRACE(openBox->toStdString());
        const SelectedRows transactions = selectRows(*world.checker,
            Statement({ QStringLiteral("select count(*) as n from mon$transactions where mon$attachment_id = :id") })
                .bind(QStringLiteral("id"), agentAttachment));
        EXPECT_EQ(transactions.first().fieldAsInteger(QStringLiteral("n")), 0) << "a transaction of the agent is open";
        if (boxes == 1) {
            EXPECT_TRUE(openBox->startsWith(QString::fromUtf8(c.message)));
            const Statement person({ QString::fromUtf8(c.rowUpdate) });
            std::unique_ptr<HeldTransaction> noWait = world.checker->beginHeldTransaction();
            EXPECT_NO_THROW(EXPECT_EQ(executeStatement(*noWait, person), 1)) << "the row is locked while the box waits";
        }
        openBox.reset();
        looked = true;
        changed.notify_all();
    }
    cycle.join();
    EXPECT_GE(boxes, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, MessageBoxes, ::testing::ValuesIn(boxCases),
    [](const ::testing::TestParamInfo<BoxCase> &info) { return std::string(info.param.name); });
