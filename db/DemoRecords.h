/*
 * Rows are filled field by field and handed to the DemoDatabase::insert overload of their type.
 * Nothing here checks a row or ties it to another: matching codes between rows are up to whoever
 * fills them. Plain members have a default and cannot be null; the std::optional ones start out
 * empty.
 */
#pragma once

// Plain rows of the back-office tables, for building exact fixtures. A field left empty (std::nullopt) is
// written as null; text is written as given, blanks and accents included.

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

namespace veltrano {

struct DemoMerchant { // cedentes
    int codigo = 0;
    // Not optional, so a row that leaves it alone carries "A" rather than null.
    QString statusCedente = QStringLiteral("A");
    std::optional<QString> nome;
    std::optional<QString> cgc;
    std::optional<QString> emailweb;
    std::optional<QString> senhaweb;
    std::optional<QDateTime> dataRenovacao;
    std::optional<QString> cep;
    std::optional<QString> endereco;
    std::optional<QString> numero;
    std::optional<QString> complementocob;
    std::optional<QString> bairro;
    std::optional<QString> cidade;
    std::optional<QString> estado;
    // As text the decimal digits stay as typed; a double has no exact value for an amount such as
    // 0.10.
    std::optional<QString> limiteCredito; // NUMERIC(15,2), as decimal text with "."
};

struct DemoBuyer { // sacados
    int codigo = 0;
    std::optional<QString> nome;
    std::optional<QString> cgc;
    std::optional<QString> cpf;
    std::optional<QString> email;
    std::optional<QDateTime> dataCadastro;
    std::optional<QString> cep;
    std::optional<QString> endereco;
    std::optional<QString> bairro;
    std::optional<QString> cidade;
    std::optional<QString> estado;
};

struct DemoAddition { // aditivos
    int codBordero = 0;
    int aditivo = 0;
    int codigoCedente = 0;
    int area = 1;
    std::optional<QDateTime> data;
    // An empty amount and 0.0 are different rows: the first is written as null, the second as a
    // zero. The same holds for the amounts below.
    std::optional<double> valorReal;
    std::optional<double> valorDesconto;
    std::optional<double> liquido;
    std::optional<double> valorIof;
    std::optional<double> valorCpmf;
    std::optional<double> advalorem;
    std::optional<double> despesa;
    std::optional<double> prazoMedio;
    std::optional<double> valorIss;
    std::optional<QString> uuid;
    std::optional<QString> atualizadoWeb;
    std::optional<QString> taxDocument;
    // A date without a time of day, unlike data above.
    std::optional<QDate> dueDate;
};

struct DemoTitle { // movimento_geral
    int idMovimento = 0;
    int noBordero = 0;
    // May be null, while noBordero always has a number: a title can be built with a bordero but no
    // aditivo.
    std::optional<int> noAditivo;
    int codigoCedente = 0;
    int area = 1;
    // A single code, despite the plural name.
    int sacados = 0;
    std::optional<QString> numTitulo;
    std::optional<QString> subTipTitulo;
    std::optional<QString> status;
    std::optional<double> valorTitulo;
    std::optional<double> saldo;
    std::optional<QDateTime> dataEntrada;
    std::optional<QDateTime> dataVencimento;
    std::optional<QString> taxaJuros; // NUMERIC(9,4), as decimal text with "."
};

struct DemoOperation { // operacoes_aditivos
    int id = 0;
    std::optional<QString> uuid;
    std::optional<QString> status;
    std::optional<QString> atualizado;
};

struct DemoOperationTitle { // operacoes_titulos
    int id = 0;
    int operationsId = 0;
    std::optional<QString> uuid;
    std::optional<QString> status;
};

} // namespace veltrano
