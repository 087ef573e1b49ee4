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

QString text(const Row &q, const QString &column)
{
    return q.fieldAsText(column);
}

QString trimmed(const Row &q, const QString &column)
{
    return trimmedText(text(q, column));
}

QDate date(const Row &q, const QString &column)
{
    return q.fieldAsDateTime(column).date();
}

// A title's amount in the general number form; a null column gives an empty value.
QString generalNumberOrEmpty(const Row &q, const QString &column, const RegionalSettings &rs)
{
    return q.fieldIsNull(column) ? QString() : generalNumberForm(q.fieldAsDouble(column), rs);
}

constexpr QLatin1StringView comma(",");

// The member lines whose value is the same in every document, made once.
struct FixedLines {
    static QString line(int indent, const char *name, const char *value, const char *ending = ",")
    {
        return memberLine(indent, QLatin1StringView(name), QString::fromLatin1(value), QLatin1StringView(ending));
    }
    const QString number = line(22, "number", "0");
    const QString complement = line(22, "complement", "");
    const QString areaCode = line(22, "area_code", "");
    const QString phoneNumber = line(22, "phone_number", "");
    const QString areaCodeCellphone = line(22, "area_code_cellphone", "");
    const QString cellphoneNumber = line(22, "cellphone_number", "", " ");
    const QString localization = line(20, "localization", "carteira");
    const QString statusOpen = line(20, "status", "O", " ");
    const QString statusOther = line(20, "status", "D", " ");
};

const FixedLines &fixedLines()
{
    static const FixedLines lines;
    return lines;
}

// The lines of a title's buyer, appended to the document's.
void appendBuyerLines(QStringList &lines, const Row &s, const QString &documentNumber)
{
    auto member = [&](const char *name, const QString &value, QLatin1StringView ending = comma) {
        lines.append(memberLine(22, QLatin1StringView(name), value, ending));
    };
    const FixedLines &fixed = fixedLines();
    lines.append(QStringLiteral("          \"buyer\": { "));
    const QString name = trimmed(s, QStringLiteral("NOME"));
    member("official_name", name);
    member("business_name", name);
    member("email", trimmed(s, QStringLiteral("email")));
    member("tax_document", documentNumber);
    member("identity_registry", text(s, QStringLiteral("CODIGO")));
    member("birth_date", yearFirstDateForm(date(s, QStringLiteral("DATA_CADASTRO"))));
    member("zipcode", text(s, QStringLiteral("CEP")));
    member("address", trimmed(s, QStringLiteral("ENDERECO")));
    lines.append(fixed.number);
    lines.append(fixed.complement);
    member("district", trimmed(s, QStringLiteral("BAIRRO")));
    member("city", trimmed(s, QStringLiteral("CIDADE")));
    member("state", trimmed(s, QStringLiteral("Estado")));
    lines.append(fixed.areaCode);
    lines.append(fixed.phoneNumber);
    lines.append(fixed.areaCodeCellphone);
    lines.append(fixed.cellphoneNumber);
    lines.append(QStringLiteral("                    }, "));
}

// The member lines of a title, appended to the document's.
void appendTitleMemberLines(QStringList &lines, const Row &t, const RegionalSettings &rs)
{
    auto member = [&](const char *name, const QString &value, QLatin1StringView ending = comma) {
        lines.append(memberLine(20, QLatin1StringView(name), value, ending));
    };
    const bool open = text(t, QStringLiteral("STATUS")) == QLatin1String("A");
    member("total", generalNumberOrEmpty(t, QStringLiteral("VALOR_TITULO"), rs));
    member("balance", generalNumberOrEmpty(t, QStringLiteral("SALDO"), rs));
    lines.append(fixedLines().localization);
    member("our_number", trimmed(t, QStringLiteral("NUM_TITULO")));
    member("title_type", trimmed(t, QStringLiteral("SUB_TIP_TITULO")));
    member("published_date", dayFirstDateForm(date(t, QStringLiteral("DATA_ENTRADA")), rs));
    member("due_date", dayFirstDateForm(date(t, QStringLiteral("DATA_VENCIMENTO")), rs), QLatin1StringView(", "));
    lines.append(open ? fixedLines().statusOpen : fixedLines().statusOther);
}

QString archiveTitleLine(const Row &t, const RegionalSettings &rs)
{
    return QStringLiteral("Título: ") + text(t, QStringLiteral("NUM_TITULO")) + QStringLiteral(" Data: ")
        + dayFirstDateForm(date(t, QStringLiteral("DATA_ENTRADA")), rs) + QStringLiteral(" Valor: ")
        + groupedAmountForm(t.fieldAsDouble(QStringLiteral("VALOR_TITULO")), rs) + QStringLiteral(" Vencimento: ")
        + dayFirstDateForm(date(t, QStringLiteral("DATA_VENCIMENTO")), rs) + QStringLiteral(" Status: ")
        + text(t, QStringLiteral("STATUS"));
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
    // The array's 4 lines and 29 per title.
    document.lines.reserve(document.lines.size() + 4 + 29 * titles.size());

    document.lines << QStringLiteral("     \"titles\" : ") << QStringLiteral("     [          ");

    document.archiveLines.reserve(1 + titles.size());
    document.archiveLines << QStringLiteral("Aditivo  Nº: ") + text(addition, QStringLiteral("ADITIVO"))
            + QStringLiteral(" com ") + integerForm(document.titleCount)
            + QStringLiteral(" Títulos, adicionado com sucesso");

    for (int i = 0; i < titles.size(); ++i) {
        const Row title = titles.at(i);
        const SelectedRows buyers = selectBuyer(database, title.fieldAsInteger(QStringLiteral("SACADOS")));
        // A code without a buyer reads as a buyer whose every column is null.
        const Row buyer = buyers.first();
        document.lines << QStringLiteral("        {            ");
        appendBuyerLines(document.lines, buyer, buyerDocumentNumber(buyer));
        appendTitleMemberLines(document.lines, title, regional);
        document.archiveLines << archiveTitleLine(title, regional);
        document.lines << (i + 1 == titles.size() ? QStringLiteral("       }  ") : QStringLiteral("       }, "));
    }

    document.lines << QStringLiteral("      ] ") << QStringLiteral(" }      ");
    document.identity = additionIdentity(addition, titles);
    return document;
}

} // namespace veltrano
