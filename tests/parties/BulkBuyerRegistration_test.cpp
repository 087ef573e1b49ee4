// "Atualizar Sacados": every buyer, in name order, with a fresh token; each answer logged as it came.

#include "parties/BulkBuyerRegistration.h"

#include "api/RequestError.h"
#include "parties/PartyTestSupport.h"
#include "util/JobFixture.h"

#include <gtest/gtest.h>

// Fixture rows name only the columns a test is about; the others stay null.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace Qt::StringLiterals;
using namespace partytest;
using veltrano::DemoBuyer;
using veltrano::registerAllBuyers;

namespace {

// Leaves the CPF, the registration date and the address columns null, for tests where only the
// order and the document number matter.
DemoBuyer buyer(int codigo, const QString &nome, const QString &cgc)
{
    return DemoBuyer { .codigo = codigo, .nome = nome, .cgc = cgc };
}

// Gives the tax documents in the order the requests arrived, so a test can tell which buyers were
// reached. They are digits only: a row with 11.111.111/0001-11 shows up as 11111111000111.
QStringList taxDocumentsSent(const testutil::PlatformSim &sim)
{
    QStringList documents;
    for (const Form &form : formsSentTo(sim, u"buyer"_s))
        documents << value(form, u"tax_document"_s);
    return documents;
}

} // namespace

TEST(BulkBuyerRegistration, SendsEveryBuyerAsReadWithItsDocumentNumber)
{
    testutil::JobFixture f;
    f.rows->insert(DemoBuyer { .codigo = 1,
        .nome = u" A Compradora Ltda "_s,
        .cgc = u"12.345.678/0001-95"_s,
        .cpf = u"111.222.333-44"_s,
        .dataCadastro = QDateTime(QDate(2020, 5, 6), QTime(8, 0)),
        .cep = u" 60000000 "_s,
        .endereco = u" Rua Um, 100 "_s,
        .bairro = u" Meireles "_s,
        .cidade = u" São Paulo "_s,
        .estado = u"SP"_s });
    f.rows->insert(DemoBuyer { .codigo = 2,
        .nome = u"B Pessoa Física"_s,
        .cgc = QString(),
        .cpf = u"123.456.789-09"_s,
        .dataCadastro = QDateTime(QDate(1999, 12, 31), QTime(0, 0)),
        .cep = u"60110000"_s,
        .endereco = u"Rua Dois"_s,
        .bairro = u"Centro"_s,
        .cidade = u"Fortaleza"_s,
        .estado = u"CE"_s });
    f.rows->insert(DemoBuyer { .codigo = 3, .nome = u"C Sem Documento"_s });
    f.rows->insert(DemoBuyer { .codigo = 4, .nome = u"D Sem Data"_s, .cgc = u"98.765.432/0001-10"_s });

    // A token is held from earlier.
    f.rest->bearerToken.setAccessToken(u"token-from-earlier"_s);

    registerAllBuyers(*f.ctx);

    const Form contact = { { u"area_code"_s, u"85"_s }, { u"phone_number"_s, u"89898585"_s },
        { u"area_code_cellphone"_s, QString() }, { u"cellphone_number"_s, QString() } };
    const Form company = Form { { u"official_name"_s, u" A Compradora Ltda "_s },
        { u"business_name"_s, u" A Compradora Ltda "_s }, { u"tax_document"_s, u"12345678000195"_s },
        { u"identity_registry"_s, u"1"_s }, { u"birth_date"_s, u"2020-05-06"_s }, { u"zipcode"_s, u" 60000000 "_s },
        { u"address"_s, u" Rua Um, 100 "_s }, { u"number"_s, u"0"_s }, { u"complement"_s, QString() },
        { u"district"_s, u" Meireles "_s }, { u"city"_s, u" São Paulo "_s }, { u"state"_s, u"SP"_s } }
        + contact;
    const Form person = Form { { u"name"_s, u"B Pessoa Física"_s }, { u"tax_document"_s, u"12345678909"_s },
        { u"identity_registry"_s, u"2"_s }, { u"birth_date"_s, u"1999-12-31"_s }, { u"zipcode"_s, u"60110000"_s },
        { u"address"_s, u"Rua Dois"_s }, { u"number"_s, u"0"_s }, { u"complement"_s, QString() },
        { u"district"_s, u"Centro"_s }, { u"city"_s, u"Fortaleza"_s }, { u"state"_s, u"CE"_s } }
        + contact;
    const Form withoutDocument = Form { { u"name"_s, u"C Sem Documento"_s }, { u"tax_document"_s, QString() },
        { u"identity_registry"_s, u"3"_s }, { u"birth_date"_s, u"1899-12-30"_s }, { u"zipcode"_s, QString() },
        { u"address"_s, QString() }, { u"number"_s, u"0"_s }, { u"complement"_s, QString() },
        { u"district"_s, QString() }, { u"city"_s, QString() }, { u"state"_s, QString() } }
        + contact;

    const QList<Form> forms = formsSentTo(*f.sim, u"buyer"_s);
    ASSERT_EQ(forms.size(), 4);
    EXPECT_EQ(forms[0], company);
    EXPECT_EQ(forms[1], person);
    EXPECT_EQ(forms[2], withoutDocument);
    EXPECT_EQ(names(forms[3]), names(company));
    EXPECT_EQ(value(forms[3], u"tax_document"_s), u"98765432000110"_s);
    EXPECT_EQ(value(forms[3], u"birth_date"_s), u"1899-12-30"_s);

    // A new token, whatever was held, carried by every buyer request.
    ASSERT_EQ(requestsTo(*f.sim, u"auth/login"_s).size(), 1);
    const QString token = f.rest->bearerToken.accessToken();
    EXPECT_NE(token, u"token-from-earlier"_s);
    for (const auto &request : requestsTo(*f.sim, u"buyer"_s))
        EXPECT_EQ(request.header("Authorization"), "Bearer " + token.toUtf8());

    EXPECT_EQ(f.host.log, recordedAnswers(*f.sim, u"buyer"_s));
}

// CGC and CPF declared CHAR: an empty CGC is all padding, so the buyer's CPF is its document number; the other
// columns go out without the padding as well.
TEST(BulkBuyerRegistration, CharColumnsAreSentWithoutTheEnginesPadding)
{
    testutil::JobFixture f;
    declareChar(
        *f.connection, u"sacados"_s, { { u"cgc"_s, 18 }, { u"cpf"_s, 14 }, { u"nome"_s, 60 }, { u"cidade"_s, 30 } });
    f.rows->insert(DemoBuyer {
        .codigo = 1, .nome = u"A Pessoa"_s, .cgc = u""_s, .cpf = u"123.456.789-09"_s, .cidade = u"São Paulo"_s });
    f.rows->insert(
        DemoBuyer { .codigo = 2, .nome = u"B Empresa"_s, .cgc = u"12.345.678/0001-95"_s, .cpf = u"111.222.333-44"_s });
    veltrano::executeStatement(
        *f.connection, veltrano::Statement({ u"update sacados set cgc = '' where codigo = 1"_s }));

    registerAllBuyers(*f.ctx);

    const QList<Form> forms = formsSentTo(*f.sim, u"buyer"_s);
    ASSERT_EQ(forms.size(), 2);
    EXPECT_EQ(value(forms[0], u"name"_s), u"A Pessoa"_s);
    EXPECT_EQ(value(forms[0], u"tax_document"_s), u"12345678909"_s);
    EXPECT_EQ(value(forms[0], u"city"_s), u"São Paulo"_s);
    EXPECT_EQ(value(forms[1], u"official_name"_s), u"B Empresa"_s);
    EXPECT_EQ(value(forms[1], u"tax_document"_s), u"12345678000195"_s);
}

TEST(BulkBuyerRegistration, LogsEachAnswerUnexaminedInOrder)
{
    const QString notJson = u"<html><body>Erro interno</body></html>"_s;
    const QString refusal = answerText({ { u"status"_s, 401 }, { u"messages"_s, u"CPF inv\u00e1lido"_s } });
    testutil::JobFixtureOptions options;
    // The first buyer request is answered with HTML and the second with the JSON refusal. Neither
    // may stop the run or be reworded in the log.
    options.platform.faults
        = faultScript(QJsonArray { QJsonObject { { u"resource"_s, u"buyer"_s }, { u"nth"_s, 1 }, { u"body"_s, notJson },
                                       { u"content_type"_s, u"text/html"_s } },
            answerRule(u"buyer"_s, 2, refusal, 401) });
    testutil::JobFixture f(options);
    f.rows->insert(buyer(1, u"Primeiro"_s, u"11.111.111/0001-11"_s));
    f.rows->insert(buyer(2, u"Segundo"_s, u"22.222.222/0001-22"_s));
    // An entry already present shows that the run appends to the log and does not clear it.
    f.host.log = QStringList { u"entrada anterior"_s };

    registerAllBuyers(*f.ctx);

    EXPECT_EQ(f.host.log, (QStringList { u"entrada anterior"_s, notJson, refusal }));
}

TEST(BulkBuyerRegistration, NoBuyersSendsNothingButStillLogsIn)
{
    testutil::JobFixture f;
    f.rest->bearerToken.setAccessToken(u"token-from-earlier"_s);

    registerAllBuyers(*f.ctx);

    EXPECT_TRUE(requestsTo(*f.sim, u"buyer"_s).isEmpty());
    EXPECT_TRUE(f.host.log.isEmpty());
    EXPECT_EQ(requestsTo(*f.sim, u"auth/login"_s).size(), 1);
    EXPECT_NE(f.rest->bearerToken.accessToken(), u"token-from-earlier"_s);
    EXPECT_FALSE(f.rest->bearerToken.accessToken().isEmpty());
}

TEST(BulkBuyerRegistration, AFailedRequestEndsTheRunAtThatBuyer)
{
    testutil::JobFixtureOptions options;
    // Drops every buyer request from the second on, not just one, so a repeated attempt for Beta
    // would fail as well.
    options.platform.faults = faultScript(
        QJsonArray { QJsonObject { { u"resource"_s, u"buyer"_s }, { u"from"_s, 2 }, { u"drop"_s, true } } });
    testutil::JobFixture f(options);
    f.rows->insert(buyer(1, u"Alfa"_s, u"11.111.111/0001-11"_s));
    f.rows->insert(buyer(2, u"Beta"_s, u"22.222.222/0001-22"_s));
    f.rows->insert(buyer(3, u"Gama"_s, u"33.333.333/0001-33"_s));

    // The failure must reach the caller, not be swallowed or turned into a log entry.
    EXPECT_THROW(registerAllBuyers(*f.ctx), veltrano::RequestError);

    const QStringList answers = recordedAnswers(*f.sim, u"buyer"_s);
    ASSERT_FALSE(answers.isEmpty());
    // Alfa's answer was logged before Beta failed and stays; Beta adds nothing.
    EXPECT_EQ(f.host.log, QStringList { answers.first() });
    EXPECT_TRUE(answers.first().contains(u"11111111000111"_s)) << answers.first().toStdString();
    const QStringList sent = taxDocumentsSent(*f.sim);
    // Tests for presence, not an exact list, so the result does not depend on how often Beta's
    // request was tried. Gama's absence proves that the loop ended there.
    EXPECT_TRUE(sent.contains(u"22222222000122"_s));
    EXPECT_FALSE(sent.contains(u"33333333000133"_s));
}

TEST(BulkBuyerRegistration, StopsBetweenBuyersWhenTheProgramIsEnding)
{
    testutil::JobFixture f;
    f.rows->insert(buyer(1, u"Alfa"_s, u"11.111.111/0001-11"_s));
    f.rows->insert(buyer(2, u"Beta"_s, u"22.222.222/0001-22"_s));
    // The context is built by hand because this host takes the place of the fixture's own; it is
    // given the fixture's login so that the run can still authenticate.
    StopAfterFirstEntryHost host;
    host.login = f.host.login;
    veltrano::JobContext ctx { *f.connection, *f.rest, host, f.env };

    registerAllBuyers(ctx);

    // Alfa is sent and its answer logged before the stop takes effect, and Beta is never sent: a
    // buyer already begun is finished, and the run ends before the next.
    EXPECT_EQ(host.log.size(), 1);
    EXPECT_EQ(taxDocumentsSent(*f.sim), QStringList { u"11111111000111"_s });
}
