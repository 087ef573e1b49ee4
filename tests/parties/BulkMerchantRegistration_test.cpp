// "Atualizar Cedente": every active merchant with a web e-mail, in name order, one form each.

#include "parties/BulkMerchantRegistration.h"

#include "api/RequestError.h"
#include "api/SessionRequests.h"
#include "parties/MerchantRegistration.h"
#include "parties/PartyTestSupport.h"
#include "util/JobFixture.h"

#include <gtest/gtest.h>

// Fixture rows name only the columns a test is about; the others stay null.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace Qt::StringLiterals;
using namespace partytest;
using veltrano::DemoMerchant;
using veltrano::registerAllMerchants;

namespace {

DemoMerchant merchant(int codigo, const QString &nome, const QString &cgc, const QString &email)
{
    return DemoMerchant { .codigo = codigo, .nome = nome, .cgc = cgc, .emailweb = email, .senhaweb = u"pw"_s };
}

QStringList taxDocumentsSent(const testutil::PlatformSim &sim)
{
    QStringList documents;
    for (const Form &form : formsSentTo(sim, u"merchant"_s))
        documents << value(form, u"tax_document"_s);
    return documents;
}

} // namespace

TEST(BulkMerchantRegistration, WalksTheSelectedMerchantsInNameOrderAndLogsEachOutcome)
{
    testutil::JobFixture f;
    f.rows->insert(merchant(13, u"Gama Ltda"_s, u"44.444.444/0001-44"_s, u"gama@example.com"_s));
    f.rows->insert(merchant(11, u"Beta Ltda"_s, u"22.222.222/0001-22"_s, u"beta@example.com"_s));
    f.rows->insert(merchant(10, u"Alfa Ltda"_s, u"11.111.111/0001-11"_s, u"alfa@example.com"_s));
    // Alfa's e-mail with a CNPJ of its own: refused for the e-mail alone, which is not reported.
    f.rows->insert(merchant(12, u"Delta Ltda"_s, u"33.333.333/0001-33"_s, u"alfa@example.com"_s));
    // Not selected: inactive, an e-mail without "@", no e-mail.
    DemoMerchant inactive = merchant(14, u"Aa Inativa"_s, u"55.555.555/0001-55"_s, u"inativa@example.com"_s);
    inactive.statusCedente = u"I"_s;
    f.rows->insert(inactive);
    f.rows->insert(merchant(15, u"Aa Sem Arroba"_s, u"66.666.666/0001-66"_s, u"sem.arroba.example.com"_s));
    f.rows->insert(DemoMerchant { .codigo = 16, .nome = u"Aa Sem Email"_s, .cgc = u"77.777.777/0001-77"_s });

    // The platform already holds Beta, and a token is held from that registration.
    veltrano::registerMerchant(*f.ctx, 11);
    f.host.log = QStringList { u"entrada anterior"_s };

    registerAllMerchants(*f.ctx);

    EXPECT_EQ(f.host.log,
        (QStringList { u"entrada anterior"_s, u"Cedente Incluido: Alfa Ltda"_s, u"Erro no Cedente \rBeta Ltda"_s,
            u"Cedente Incluido: Gama Ltda"_s }));
    EXPECT_EQ(taxDocumentsSent(*f.sim),
        (QStringList {
            u"22222222000122"_s, u"11111111000111"_s, u"22222222000122"_s, u"33333333000133"_s, u"44444444000144"_s }));
    EXPECT_EQ(requestsTo(*f.sim, u"auth/login"_s).size(), 1); // the held token served the whole run
}

TEST(BulkMerchantRegistration, SendsColumnsAsReadAndTrimsOnlyTheCredentials)
{
    testutil::JobFixture f;
    f.rows->insert(DemoMerchant { .codigo = 21,
        .nome = u"  Épsilon Comércio "_s,
        .cgc = u"123.456.789-09"_s,
        .emailweb = u"  epsilon@example.com\t"_s,
        .senhaweb = u" senha com espaço "_s,
        .dataRenovacao = QDateTime(QDate(2024, 2, 29), QTime(23, 59)),
        .cep = u" 60000000 "_s,
        .endereco = u" Av. Central "_s,
        .numero = u" 7 "_s,
        .complementocob = u" Fundos "_s,
        .bairro = u" Aldeota "_s,
        .cidade = u" Fortaleza "_s,
        .estado = u"CE"_s });

    registerAllMerchants(*f.ctx);

    const Form expected = { { u"name"_s, u"  Épsilon Comércio "_s }, { u"tax_document"_s, u"12345678909"_s },
        { u"email"_s, u"epsilon@example.com"_s }, { u"password"_s, u"senha com espaço"_s },
        { u"confirm_password"_s, u"senha com espaço"_s }, { u"identity_registry"_s, u"21"_s },
        { u"birth_date"_s, u"2024-02-29"_s }, { u"zipcode"_s, u" 60000000 "_s }, { u"address"_s, u" Av. Central "_s },
        { u"number"_s, u" 7 "_s }, { u"complement"_s, u" Fundos "_s }, { u"district"_s, u" Aldeota "_s },
        { u"city"_s, u" Fortaleza "_s }, { u"state"_s, u"CE"_s }, { u"area_code"_s, u"85"_s },
        { u"phone_number"_s, u"89898585"_s }, { u"area_code_cellphone"_s, QString() },
        { u"cellphone_number"_s, QString() } };
    EXPECT_EQ(formsSentTo(*f.sim, u"merchant"_s), QList<Form> { expected });
    EXPECT_EQ(f.host.log, QStringList { u"Cedente Incluido:   Épsilon Comércio "_s });
}

TEST(BulkMerchantRegistration, NoMerchantSelectedSendsNothingButLogsInWhenNoTokenIsHeld)
{
    for (const bool tokenHeld : { false, true }) {
        SCOPED_TRACE(tokenHeld ? "token held" : "no token");
        testutil::JobFixture f;
        f.rows->insert(merchant(1, u"Sem Arroba"_s, u"123.456.789-09"_s, u"sem-arroba"_s));
        if (tokenHeld)
            veltrano::renewToken(*f.rest, f.host.login, f.env.regional);
        const QString heldToken = f.rest->bearerToken.accessToken();

        registerAllMerchants(*f.ctx);

        EXPECT_TRUE(requestsTo(*f.sim, u"merchant"_s).isEmpty());
        EXPECT_TRUE(f.host.log.isEmpty());
        EXPECT_EQ(requestsTo(*f.sim, u"auth/login"_s).size(), 1);
        EXPECT_FALSE(f.rest->bearerToken.accessToken().isEmpty());
        if (tokenHeld) {
            EXPECT_EQ(f.rest->bearerToken.accessToken(), heldToken);
        }
    }
}

TEST(BulkMerchantRegistration, AFailedRequestEndsTheRunAtThatMerchant)
{
    testutil::JobFixtureOptions options;
    options.platform.faults = faultScript(
        QJsonArray { QJsonObject { { u"resource"_s, u"merchant"_s }, { u"from"_s, 2 }, { u"drop"_s, true } } });
    testutil::JobFixture f(options);
    f.rows->insert(merchant(1, u"Alfa"_s, u"11.111.111/0001-11"_s, u"alfa@example.com"_s));
    f.rows->insert(merchant(2, u"Beta"_s, u"22.222.222/0001-22"_s, u"beta@example.com"_s));
    f.rows->insert(merchant(3, u"Gama"_s, u"33.333.333/0001-33"_s, u"gama@example.com"_s));

    EXPECT_THROW(registerAllMerchants(*f.ctx), veltrano::RequestError);

    EXPECT_EQ(f.host.log, QStringList { u"Cedente Incluido: Alfa"_s });
    const QStringList sent = taxDocumentsSent(*f.sim);
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.first(), u"11111111000111"_s);
    EXPECT_TRUE(sent.contains(u"22222222000122"_s));
    EXPECT_FALSE(sent.contains(u"33333333000133"_s));
}

TEST(BulkMerchantRegistration, StopsBetweenMerchantsWhenTheProgramIsEnding)
{
    testutil::JobFixture f;
    f.rows->insert(merchant(1, u"Alfa"_s, u"11.111.111/0001-11"_s, u"alfa@example.com"_s));
    f.rows->insert(merchant(2, u"Beta"_s, u"22.222.222/0001-22"_s, u"beta@example.com"_s));
    StopAfterFirstEntryHost host;
    host.login = f.host.login;
    veltrano::JobContext ctx { *f.connection, *f.rest, host, f.env };

    registerAllMerchants(ctx);

    EXPECT_EQ(host.log, QStringList { u"Cedente Incluido: Alfa"_s });
    EXPECT_EQ(taxDocumentsSent(*f.sim), QStringList { u"11111111000111"_s });
}
