#include "export/AdditionDocument.h"

#include "api/DocumentLines.h"
#include "backoffice/BackofficeColumns.h"
#include "backoffice/Statement.h"
#include "export/Addition.h"
#include "export/AdditionIdentity.h"
#include "parties/BuyerForm.h"
#include "parties/PartySelections.h"
#include "text/ValueForms.h"

namespace veltrano {

namespace {

QString text(const Row &q, const char *column)
{
    return q.fieldAsText(QString::fromLatin1(column));
}

QString trimmed(const Row &q, const char *column)
{
    return trimmedText(text(q, column));
}

QDate date(const Row &q, const char *column)
{
    return q.fieldAsDateTime(QString::fromLatin1(column)).date();
}

// A title's amount in the general number form; a null column gives an empty value.
QString generalNumberOrEmpty(const Row &q, const char *column, const RegionalSettings &rs)
{
    const QString name = QString::fromLatin1(column);
    return q.fieldIsNull(name) ? QString() : generalNumberForm(q.fieldAsDouble(name), rs);
}

QStringList buyerLines(const Row &s, const QString &documentNumber)
{
    const QString comma = QStringLiteral(",");
    auto member = [&](const char *name, const QString &value, const QString &ending = QStringLiteral(",")) {
        return memberLine(22, QString::fromLatin1(name), value, ending);
    };
    return {
        QStringLiteral("          \"buyer\": { "),
        member("official_name", trimmed(s, "NOME")),
        member("business_name", trimmed(s, "NOME")),
        member("email", trimmed(s, "email")),
        member("tax_document", documentNumber),
        member("identity_registry", text(s, "CODIGO")),
        member("birth_date", yearFirstDateForm(date(s, "DATA_CADASTRO"))),
        member("zipcode", text(s, "CEP")),
        member("address", trimmed(s, "ENDERECO")),
        member("number", QStringLiteral("0")),
        member("complement", QString()),
        member("district", trimmed(s, "BAIRRO")),
        member("city", trimmed(s, "CIDADE")),
        member("state", trimmed(s, "Estado")),
        member("area_code", QString()),
        member("phone_number", QString()),
        member("area_code_cellphone", QString()),
        member("cellphone_number", QString(), QStringLiteral(" ")),
        QStringLiteral("                    }, "),
    };
}

QStringList titleMemberLines(const Row &t, const RegionalSettings &rs)
{
    auto member = [&](const char *name, const QString &value, const QString &ending = QStringLiteral(",")) {
        return memberLine(20, QString::fromLatin1(name), value, ending);
    };
    const QString status = text(t, "STATUS") == QLatin1String("A") ? QStringLiteral("O") : QStringLiteral("D");
    return {
        member("total", generalNumberOrEmpty(t, "VALOR_TITULO", rs)),
        member("balance", generalNumberOrEmpty(t, "SALDO", rs)),
        member("localization", QStringLiteral("carteira")),
        member("our_number", trimmed(t, "NUM_TITULO")),
        member("title_type", trimmed(t, "SUB_TIP_TITULO")),
        member("published_date", dayFirstDateForm(date(t, "DATA_ENTRADA"), rs)),
        member("due_date", dayFirstDateForm(date(t, "DATA_VENCIMENTO"), rs), QStringLiteral(", ")),
        member("status", status, QStringLiteral(" ")),
    };
}

QString archiveTitleLine(const Row &t, const RegionalSettings &rs)
{
    return QStringLiteral("Título: ") + text(t, "NUM_TITULO") + QStringLiteral(" Data: ")
        + dayFirstDateForm(date(t, "DATA_ENTRADA"), rs) + QStringLiteral(" Valor: ")
        + groupedAmountForm(t.fieldAsDouble(QStringLiteral("VALOR_TITULO")), rs) + QStringLiteral(" Vencimento: ")
        + dayFirstDateForm(date(t, "DATA_VENCIMENTO"), rs) + QStringLiteral(" Status: ") + text(t, "STATUS");
}

} // namespace

Statement titlesOfAdditionStatement(const AdditionKey &key)
{
    return Statement(
        {
            QStringLiteral("select * from movimento_geral"),
            QStringLiteral(" where no_bordero = :no_bordero "),
            QStringLiteral("  and no_aditivo = :no_aditivo"),
            QStringLiteral("  and codigo_cedente = :codigo_cedente"),
            QStringLiteral("  and area = :area"),
            QString(),
        },
        titleColumns())
        .bind(QStringLiteral("no_bordero"), key.bordero)
        .bind(QStringLiteral("no_aditivo"), key.addition)
        .bind(QStringLiteral("codigo_cedente"), key.merchant)
        .bind(QStringLiteral("area"), key.area);
}

SelectedRows selectTitlesOfAddition(BackofficeConnection &database, const AdditionKey &key)
{
    return selectRows(database, titlesOfAdditionStatement(key));
}

AdditionDocument buildAdditionDocument(BackofficeConnection &database, const Row &addition,
    const QString &merchantDocumentNumber, const RegionalSettings &regional)
{
    AdditionDocument document;
    document.lines = documentOpeningLines(merchantDocumentNumber);
    document.lines += additionObjectLines(additionValuesOfRow(addition), regional);

    const SelectedRows titles = selectTitlesOfAddition(database, additionKeyOfRow(addition));
    document.titleCount = titles.size();

    document.lines << QStringLiteral("     \"titles\" : ") << QStringLiteral("     [          ");

    document.archiveLines << QStringLiteral("Aditivo  Nº: ") + text(addition, "ADITIVO") + QStringLiteral(" com ")
            + integerForm(document.titleCount) + QStringLiteral(" Títulos, adicionado com sucesso");

    for (int i = 0; i < titles.size(); ++i) {
        const Row title = titles.at(i);
        const SelectedRows buyers = selectBuyer(database, title.fieldAsInteger(QStringLiteral("SACADOS")));
        // A code without a buyer reads as a buyer whose every column is null.
        const Row buyer = buyers.first();
        document.lines << QStringLiteral("        {            ");
        document.lines += buyerLines(buyer, buyerDocumentNumber(buyer));
        document.lines += titleMemberLines(title, regional);
        document.archiveLines << archiveTitleLine(title, regional);
        document.lines << (i + 1 == titles.size() ? QStringLiteral("       }  ") : QStringLiteral("       }, "));
    }

    document.lines << QStringLiteral("      ] ") << QStringLiteral(" }      ");
    document.identity = additionIdentity(addition, titles);
    return document;
}

} // namespace veltrano
