#include "gui/AdditionsInDoubtDialog.h"

#include "app/commands/InDoubtCommand.h"
#include "export/AdditionsInFlight.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace veltrano {

namespace {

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

} // namespace

AdditionsInDoubtDialog::AdditionsInDoubtDialog(
    const AdditionsInFlight &inFlight, ErrorFunction showError, IdentifierQuestion askIdentifier, QWidget *parent)
    : QDialog(parent)
    , m_inFlight(inFlight)
    , m_showError(std::move(showError))
    , m_askIdentifier(askIdentifier ? std::move(askIdentifier) : askIdentifierInDialog)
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
    reload();
}

void AdditionsInDoubtDialog::reload()
{
    const QList<InFlightAddition> records = m_inFlight.all();
    m_table->setRowCount(int(records.size()));
    for (int row = 0; row < records.size(); ++row) {
        const InFlightAddition &r = records[row];
        const QStringList cells { r.key.text(), QString::number(r.key.bordero), QString::number(r.key.addition),
            QStringLiteral("%1 %2").arg(r.key.merchant).arg(r.merchantName),
            r.sentAt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), inFlightStateText(r.state), r.reason };
        for (int column = 0; column < cells.size(); ++column)
            m_table->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    if (!records.isEmpty())
        m_table->selectRow(0);
    m_release->setEnabled(!records.isEmpty());
    m_onPlatform->setEnabled(!records.isEmpty());
}

namespace {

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
    try {
        m_inFlight.releaseForSending(*key);
    } catch (const InFlightStoreError &e) {
        m_showError(QString::fromUtf8(e.what()));
    }
    reload();
}

void AdditionsInDoubtDialog::markSelectedOnPlatform()
{
    const std::optional<AdditionKey> key = selectedKey(m_table);
    if (!key)
        return;
    const std::optional<QString> identifier = m_askIdentifier(this);
    if (!identifier)
        return;
    try {
        answerAdditionOnPlatform(m_inFlight.programFolder(), *key, *identifier);
    } catch (const InFlightStoreError &e) {
        m_showError(QString::fromUtf8(e.what()));
    }
    reload();
}

} // namespace veltrano
