#include "export/AdditionDocument.h"

#include "api/DocumentLines.h"
#include "api/ValueForms.h"
#include "backoffice/BackofficeQueries.h"
#include "feedback/AdditionRow.h"

namespace veltrano {

namespace {

QString text(const Query &q, const char *column)
{
    return q.fieldAsText(QString::fromLatin1(column));
}

QString trimmed(const Query &q, const char *column)
{
    return trimmedText(text(q, column));
}

QDate date(const Query &q, const char *column)
{
    return q.fieldAsDateTime(QString::fromLatin1(column)).date();
}

// A title's amount in the general number form; a null column gives an empty value.
QString generalNumberOrEmpty(const Query &q, const char *column, const RegionalSettings &rs)
{
    const QString name = QString::fromLatin1(column);
    return q.fieldIsNull(name) ? QString() : generalNumberForm(q.fieldAsDouble(name), rs);
}

QStringList buyerLines(const Query &s, const QString &documentNumber)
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

QStringList titleMemberLines(const Query &t, const RegionalSettings &rs)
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

QString archiveTitleLine(const Query &t, const RegionalSettings &rs)
{
    return QStringLiteral("Título: ") + text(t, "NUM_TITULO") + QStringLiteral(" Data: ")
        + dayFirstDateForm(date(t, "DATA_ENTRADA"), rs) + QStringLiteral(" Valor: ")
        + groupedAmountForm(t.fieldAsDouble(QStringLiteral("VALOR_TITULO")), rs) + QStringLiteral(" Vencimento: ")
        + dayFirstDateForm(date(t, "DATA_VENCIMENTO"), rs) + QStringLiteral(" Status: ") + text(t, "STATUS");
}

} // namespace

void GetSacados(Query &Sacados, int codigo, QString &documentNumber)
{
    Sacados.close();
    Sacados.setSqlLine(1, QStringLiteral(" where  codigo = ") + integerForm(codigo));
    Sacados.open();
    const QString cgc = Sacados.fieldAsText(QStringLiteral("CGC"));
    documentNumber = TiraChr(cgc.isEmpty() ? Sacados.fieldAsText(QStringLiteral("cpf")) : cgc);
}

AdditionDocument buildAdditionDocument(BackofficeQueries &db, const QString &merchantDocumentNumber,
    QStringList &Listatitulos, const RegionalSettings &regional)
{
    const Query &addition = db.Aditivos;
    AdditionDocument document;
    document.lines = documentOpeningLines(merchantDocumentNumber);
    document.lines += additionObjectLines(additionValuesOfRow(addition), regional);

    Query &titles = db.Titulos;
    titles.close();
    titles.setParamAsInteger(QStringLiteral("no_bordero"), addition.fieldAsInteger(QStringLiteral("COD_BORDERO")));
    titles.setParamAsInteger(QStringLiteral("no_aditivo"), addition.fieldAsInteger(QStringLiteral("ADITIVO")));
    titles.setParamAsInteger(QStringLiteral("codigo_cedente"), addition.fieldAsInteger(QStringLiteral("CODIGO_CEDENTE")));
    titles.setParamAsInteger(QStringLiteral("area"), addition.fieldAsInteger(QStringLiteral("area")));
    titles.open();
    document.titleCount = titles.recordCount();

    document.lines << QStringLiteral("     \"titles\" : ") << QStringLiteral("     [          ");

    Listatitulos.clear();
    Listatitulos << QStringLiteral("Aditivo  Nº: ") + text(addition, "ADITIVO") + QStringLiteral(" com ")
            + integerForm(document.titleCount) + QStringLiteral(" Títulos, adicionado com sucesso");

    while (!titles.eof()) {
        QString buyerDocumentNumber;
        GetSacados(db.Sacados, int(titles.fieldAsInteger(QStringLiteral("SACADOS"))), buyerDocumentNumber);
        document.lines << QStringLiteral("        {            ");
        document.lines += buyerLines(db.Sacados, buyerDocumentNumber);
        document.lines += titleMemberLines(titles, regional);
        Listatitulos << archiveTitleLine(titles, regional);
        titles.next();
        document.lines << (titles.eof() ? QStringLiteral("       }  ") : QStringLiteral("       }, "));
    }

    document.lines << QStringLiteral("      ] ") << QStringLiteral(" }      ");
    return document;
}

} // namespace veltrano
