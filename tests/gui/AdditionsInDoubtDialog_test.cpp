// The window's list of additions in doubt and the operator's two answers, on the database the program folder's
// settings name and the records of the folder.

#include "backoffice/BackofficeConnection.h"
#include "backoffice/Statement.h"
#include "export/AdditionsInFlight.h"
#include "gui/AdditionsInDoubtDialog.h"
#include "gui/GuiTestApplication.h"
#include "util/BackofficeRows.h"
#include "util/TempDir.h"

#include <QApplication>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace veltrano;

namespace {

// The initializer runs during static initialization, so the environment that builds the
// QApplication is registered before the tests start; Qt aborts a program that creates a widget
// without one.
[[maybe_unused]] const auto *const applicationEnvironment = guitest::registerApplication();

// Builds the record of one addition of borderô 1024, merchant 17, with fixed values, so that the
// table's texts can be compared literally: inDoubt(3) has the key shown as "1024/3/17/1".
// markedInDatabase keeps its default here and is set by the caller where the row carries the mark.
InFlightAddition inDoubt(int addition)
{
    InFlightAddition record;
    record.key = { 1024, addition, 17, 1 };
    record.state = InFlightAddition::State::InDoubt;
    record.sentAt = QDateTime(QDate(2026, 12, 1), QTime(9, 30));
    record.merchantName = QStringLiteral("Cedente Ação Ltda");
    record.titleCount = 3;
    record.reason = QStringLiteral("o documento foi enviado e a plataforma não respondeu");
    return record;
}

// The atualizado_web of one addition of borderô 1024.
QString markOf(BackofficeConnection &connection, int addition)
{
    // first() needs a row, so this may be asked only about additions the test has inserted.
    return selectRows(connection,
        Statement({ QStringLiteral("select atualizado_web from aditivos where cod_bordero = 1024 and aditivo = :a") })
            .bind(QStringLiteral("a"), qint64(addition)))
        .first()
        .fieldAsText(QStringLiteral("atualizado_web"));
}

} // namespace

TEST(AdditionsInDoubtDialog, ListsTheAdditionsAndActsOnTheOperatorsAnswers)
{
    // Declared before the connection and the dialog, so it is destroyed after them and the folder
    // outlives what uses its files.
    testutil::TempDir home;
    const QString database = home.file(QStringLiteral("ledora.fdb"));
    DemoDatabase::create(database);
    ConnectionSettings settings;
    settings.database = database;
    BackofficeConnection connection(settings);
    DemoDatabase rows(connection);
    rows.insert(testutil::activeMerchant(17));
    for (int n : { 2, 3, 4 })
        rows.insert(testutil::pendingAddition(1024, n, 17));
    // Rows 2 and 4 carry the mark, row 3 does not. With the records put below, this gives three
    // situations: 2 has mark and record, 3 a record alone, 4 a mark alone.
    executeStatement(
        connection, Statement({ QStringLiteral("update aditivos set atualizado_web = 'E' where aditivo in (2, 4)") }));
    // The dialog gets the folder's records but not `connection`, so the settings file must name
    // the same database, or the rows it shows and changes would not be those inserted above.
    testutil::writeFileBytes(home.file(QStringLiteral("Veltrano.ini")),
        QStringLiteral("[Geral]\r\nHostLedora=\r\nBancoLedora=%1\r\n").arg(database).toUtf8());
    const AdditionsInFlight inFlight(home.path());
    InFlightAddition marked2 = inDoubt(2);
    marked2.markedInDatabase = true;
    inFlight.put(marked2);
    inFlight.put(inDoubt(3));
    QStringList errors;
    std::optional<QString> identifier = QStringLiteral("6f1c2a9e-0d4b-4c55-9a77-31e0b2c4d5e6");
    QStringList questions;
    bool confirmed = false;
    // The callbacks capture by reference, so the test changes the operator's answer between clicks
    // by assigning `identifier` and `confirmed`. Those variables are declared before the dialog
    // and so outlive it.
    AdditionsInDoubtDialog dialog(
        inFlight, [&](const QString &text) { errors << text; }, [&](QWidget *) { return identifier; }, nullptr,
        [&](QWidget *, const QString &question) {
            questions << question;
            return confirmed;
        });

    auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("tabelaEmDuvida"));
    ASSERT_NE(table, nullptr);
    // Two records and one row with a mark but no record make three lines. The test must stop here
    // if one is missing, as item() returns null for a cell that is not there.
    ASSERT_EQ(table->rowCount(), 3) << errors.join(u'\n').toStdString();
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("1024/2/17/1"));
    EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("17 Cedente Ação Ltda"));
    EXPECT_EQ(table->item(0, 5)->text(), QStringLiteral("em dúvida"));
    EXPECT_EQ(table->item(2, 0)->text(), QStringLiteral("1024/4/17/1"));
    EXPECT_EQ(table->item(2, 5)->text(), QStringLiteral("marcado em envio")) << "another installation's doubt";

    // "Liberar para envio" asks first: declined, nothing changes; confirmed, the row is pending again and the
    // record gone.
    table->selectRow(0);
    // `confirmed` is still false, so this click is the declined one.
    dialog.findChild<QPushButton *>(QStringLiteral("btnLiberar"))->click();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.first().contains(QStringLiteral("NÃO o tem"))) << questions.first().toStdString();
    EXPECT_TRUE(inFlight.find({ 1024, 2, 17, 1 }).has_value());
    confirmed = true;
    table->selectRow(0);
    dialog.findChild<QPushButton *>(QStringLiteral("btnLiberar"))->click();
    EXPECT_FALSE(inFlight.find({ 1024, 2, 17, 1 }).has_value());
    EXPECT_TRUE(markOf(connection, 2).isEmpty()) << "the value the row had";
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();

    // "Já está na plataforma" with an identifier that is not one is refused and changes nothing.
    identifier = QStringLiteral("não sei");
    // With addition 2 gone, row 0 is now addition 3.
    table->selectRow(0);
    dialog.findChild<QPushButton *>(QStringLiteral("btnNaPlataforma"))->click();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("não é um identificador da plataforma")));
    EXPECT_EQ(inFlight.find({ 1024, 3, 17, 1 })->state, InFlightAddition::State::InDoubt);

    // A cancelled question changes nothing; an empty identifier marks it on the platform without one.
    identifier.reset();
    // No row is selected again: the refused and the cancelled answers must leave the selection on
    // addition 3 for the next click to act on.
    dialog.findChild<QPushButton *>(QStringLiteral("btnNaPlataforma"))->click();
    EXPECT_EQ(inFlight.find({ 1024, 3, 17, 1 })->state, InFlightAddition::State::InDoubt);
    // An optional that holds an empty string is an answer, unlike the empty optional above, which
    // stands for a cancelled question.
    identifier = QString();
    dialog.findChild<QPushButton *>(QStringLiteral("btnNaPlataforma"))->click();
    const std::optional<InFlightAddition> marked = inFlight.find({ 1024, 3, 17, 1 });
    ASSERT_TRUE(marked.has_value());
    EXPECT_EQ(marked->state, InFlightAddition::State::OnPlatform);
    EXPECT_TRUE(marked->identifier.isEmpty());
    EXPECT_EQ(table->item(0, 5)->text(), QStringLiteral("na plataforma"));
    EXPECT_EQ(errors.size(), 1);
}
