/*
 * Shows the additions whose sending has no known outcome and lets the operator settle one at a
 * time. reload() fills the table from the program's folder; both answers read the key back from
 * the selected row, ask their question, change the store and reload. The dialog keeps no list of
 * its own, so the table's first column is the only link from a row to its addition. Store errors
 * end in the caller's error function, never in the button's signal.
 */
#include "gui/AdditionsInDoubtDialog.h"

#include "app/commands/InDoubtCommand.h"
#include "export/AdditionsInFlight.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace veltrano {

namespace {

// Cancelling and confirming an empty box both give empty text, so only `ok` tells them apart. An
// empty confirmed text is a real answer: the operator does not know the UUID.
std::optional<QString> askIdentifierInDialog(QWidget *parent)
{
    bool ok = false;
    const QString identifier = QInputDialog::getText(parent, QStringLiteral("Já está na plataforma"),
        QStringLiteral("UUID do aditivo na plataforma (deixe vazio se não o souber):"), QLineEdit::Normal, QString(),
        &ok);
    if (!ok)
        return std::nullopt;
    return identifier;
}

// Only an explicit Yes confirms; closing the box counts as a refusal.
bool confirmInDialog(QWidget *parent, const QString &question)
{
    return QMessageBox::question(parent, QStringLiteral("Liberar para envio"), question) == QMessageBox::Yes;
}

} // namespace

// inFlight is kept by reference and must outlive the dialog. Empty askIdentifier and confirm
// functions are replaced by the message boxes above, but showError has no default and must be
// callable, since the constructor's own reload() may already use it.
AdditionsInDoubtDialog::AdditionsInDoubtDialog(const AdditionsInFlight &inFlight, ErrorFunction showError,
    IdentifierQuestion askIdentifier, QWidget *parent, Confirmation confirm)
    : QDialog(parent)
    , m_inFlight(inFlight)
    , m_showError(std::move(showError))
    , m_askIdentifier(askIdentifier ? std::move(askIdentifier) : askIdentifierInDialog)
    , m_confirm(confirm ? std::move(confirm) : confirmInDialog)
{
    setObjectName(QStringLiteral("AdditionsInDoubtDialog"));
    setWindowTitle(QStringLiteral("Aditivos em dúvida"));
    resize(760, 300);
    auto *layout = new QVBoxLayout(this);
    auto *explanation = new QLabel(
        QStringLiteral("O documento destes aditivos foi enviado e a resposta da plataforma não chegou: ela pode já "
                       "tê-los. Eles não são enviados de novo até que você confira na plataforma e escolha."),
        this);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);

    m_table = new QTableWidget(0, 7, this);
    m_table->setObjectName(QStringLiteral("tabelaEmDuvida"));
    m_table->setHorizontalHeaderLabels({ QStringLiteral("Chave"), QStringLiteral("Borderô"), QStringLiteral("Aditivo"),
        QStringLiteral("Cedente"), QStringLiteral("Enviado em"), QStringLiteral("Estado"), QStringLiteral("Motivo") });
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table, 1);

    auto *buttons = new QHBoxLayout;
    m_release = new QPushButton(QStringLiteral("Liberar para envio"), this);
    m_release->setObjectName(QStringLiteral("btnLiberar"));
    m_onPlatform = new QPushButton(QStringLiteral("Já está na plataforma..."), this);
    m_onPlatform->setObjectName(QStringLiteral("btnNaPlataforma"));
    auto *close = new QPushButton(QStringLiteral("Fechar"), this);
    buttons->addWidget(m_release);
    buttons->addWidget(m_onPlatform);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(m_release, &QPushButton::clicked, this, &AdditionsInDoubtDialog::releaseSelected);
    connect(m_onPlatform, &QPushButton::clicked, this, &AdditionsInDoubtDialog::markSelectedOnPlatform);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Comes last because reload() uses the table and both buttons.
    reload();
}

void AdditionsInDoubtDialog::reload()
{
    QString problem;
    QList<AdditionInDoubt> doubts = additionsInDoubt(m_inFlight.programFolder(), &problem);
    // Entries still being sent are dropped before the rows are counted, so neither answer can be
    // given for them here.
    doubts.removeIf([](const AdditionInDoubt &d) { return d.beingSent; });
    // A problem is reported but does not stop the fill: the entries that were returned are still
    // listed.
    if (!problem.isEmpty())
        m_showError(QStringLiteral("Aditivos em dúvida: ") + problem);
    m_table->setRowCount(int(doubts.size()));
    for (int row = 0; row < doubts.size(); ++row) {
        const AdditionInDoubt &d = doubts[row];
        // A doubt may have no record in this folder; the default record then stands in, and the
        // state and reason cells below take fixed texts instead of its values.
        const InFlightAddition r = d.record.value_or(InFlightAddition {});
        // The order follows the header labels. The key's text must stay in column 0, where
        // selectedKey() parses it.
        const QStringList cells { d.key.text(), QString::number(d.key.bordero), QString::number(d.key.addition),
            QStringLiteral("%1 %2").arg(d.key.merchant).arg(r.merchantName),
            r.sentAt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
            d.record ? inFlightStateText(r.state) : QStringLiteral("marcado em envio"),
            d.record
                ? r.reason
                : QStringLiteral("marcado em envio por outra instalação, ou por uma cópia cujo registro se perdeu") };
        // The table owns its items, and setItem deletes the one it replaces, so repeated reloads
        // do not pile up cells.
        for (int column = 0; column < cells.size(); ++column)
            m_table->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    // Every reload moves the selection to the first row, not back to the one just handled, so a
    // further answer applies to that row unless the operator picks another.
    if (!doubts.isEmpty())
        m_table->selectRow(0);
    m_release->setEnabled(!doubts.isEmpty());
    m_onPlatform->setEnabled(!doubts.isEmpty());
}

namespace {

// currentRow() is -1 when no cell is current, for example in an empty table; the callers then do
// nothing.
std::optional<AdditionKey> selectedKey(const QTableWidget *table)
{
    const int row = table->currentRow();
    if (row < 0 || !table->item(row, 0))
        return std::nullopt;
    return AdditionKey::parse(table->item(row, 0)->text());
}

} // namespace

void AdditionsInDoubtDialog::releaseSelected()
{
    const std::optional<AdditionKey> key = selectedKey(m_table);
    if (!key)
        return;
    if (!m_confirm(this,
            QStringLiteral("Liberar o aditivo %1 para envio? Ele volta aos pendentes e o próximo ciclo o envia de novo "
                           "à plataforma. Faça isto só depois de conferir na plataforma que ela NÃO o tem: se tiver, "
                           "ele fica lá duas vezes.")
                .arg(key->text())))
        return;
    try {
        releaseAdditionInDoubt(m_inFlight.programFolder(), *key);
    } catch (const InFlightStoreError &e) {
        m_showError(e.message());
    }
    // Also reached after a failure, so the rows show what the store holds now.
    reload();
}

void AdditionsInDoubtDialog::markSelectedOnPlatform()
{
    const std::optional<AdditionKey> key = selectedKey(m_table);
    if (!key)
        return;
    const std::optional<QString> identifier = m_askIdentifier(this);
    // Only a cancelled question stops here; an empty identifier goes on to the store.
    if (!identifier)
        return;
    try {
        answerAdditionOnPlatform(m_inFlight.programFolder(), *key, *identifier);
    } catch (const InFlightStoreError &e) {
        m_showError(e.message());
    }
    reload();
}

} // namespace veltrano
