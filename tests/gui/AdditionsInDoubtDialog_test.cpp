// The window's list of additions held in doubt and the operator's two answers, on the records of a program folder.

#include "export/AdditionsInFlight.h"
#include "gui/AdditionsInDoubtDialog.h"
#include "gui/GuiTestApplication.h"
#include "util/TempDir.h"

#include <QApplication>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace veltrano;

namespace {

[[maybe_unused]] const auto *const applicationEnvironment = guitest::registerApplication();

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

} // namespace

TEST(AdditionsInDoubtDialog, ListsTheAdditionsAndActsOnTheOperatorsAnswers)
{
    testutil::TempDir home;
    const AdditionsInFlight inFlight(home.path());
    inFlight.put(inDoubt(2));
    inFlight.put(inDoubt(3));
    QStringList errors;
    std::optional<QString> identifier = QStringLiteral("6f1c2a9e-0d4b-4c55-9a77-31e0b2c4d5e6");
    AdditionsInDoubtDialog dialog(
        inFlight, [&](const QString &text) { errors << text; }, [&](QWidget *) { return identifier; });

    auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("tabelaEmDuvida"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("1024/2/17/1"));
    EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("17 Cedente Ação Ltda"));
    EXPECT_EQ(table->item(0, 5)->text(), QStringLiteral("em dúvida"));

    // "Liberar para envio" on the first row: its record is gone, the next cycle sends it.
    table->selectRow(0);
    dialog.findChild<QPushButton *>(QStringLiteral("btnLiberar"))->click();
    EXPECT_FALSE(inFlight.find({ 1024, 2, 17, 1 }).has_value());
    ASSERT_EQ(table->rowCount(), 1);

    // "Já está na plataforma" with an identifier that is not one is refused and changes nothing.
    identifier = QStringLiteral("não sei");
    table->selectRow(0);
    dialog.findChild<QPushButton *>(QStringLiteral("btnNaPlataforma"))->click();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("não é um identificador da plataforma")));
    EXPECT_EQ(inFlight.find({ 1024, 3, 17, 1 })->state, InFlightAddition::State::InDoubt);

    // A cancelled question changes nothing; an empty identifier marks it on the platform without one.
    identifier.reset();
    dialog.findChild<QPushButton *>(QStringLiteral("btnNaPlataforma"))->click();
    EXPECT_EQ(inFlight.find({ 1024, 3, 17, 1 })->state, InFlightAddition::State::InDoubt);
    identifier = QString();
    dialog.findChild<QPushButton *>(QStringLiteral("btnNaPlataforma"))->click();
    const std::optional<InFlightAddition> marked = inFlight.find({ 1024, 3, 17, 1 });
    ASSERT_TRUE(marked.has_value());
    EXPECT_EQ(marked->state, InFlightAddition::State::OnPlatform);
    EXPECT_TRUE(marked->identifier.isEmpty());
    EXPECT_EQ(table->item(0, 5)->text(), QStringLiteral("na plataforma"));
    EXPECT_EQ(errors.size(), 1);
}
