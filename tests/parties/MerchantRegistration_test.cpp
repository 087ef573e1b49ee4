// Registering one merchant before its addition: the form on the wire, the three outcomes in the service log,
// and what goes back to the caller.

#include "parties/MerchantRegistration.h"

#include "api/JsonMemberReader.h"
#include "api/RequestError.h"
#include "parties/PartyTestSupport.h"
#include "util/JobFixture.h"

#include <gtest/gtest.h>

// Fixture rows name only the columns a test is about; the others stay null.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace Qt::StringLiterals;
using namespace partytest;
using veltrano::DemoMerchant;
using veltrano::MerchantRegistration;
using veltrano::registerMerchant;

namespace {

const QStringList personMembers = { u"name"_s, u"tax_document"_s, u"email"_s, u"password"_s, u"confirm_password"_s,
    u"identity_registry"_s, u"birth_date"_s, u"zipcode"_s, u"address"_s, u"number"_s, u"complement"_s, u"district"_s,
    u"city"_s, u"state"_s, u"area_code"_s, u"phone_number"_s, u"area_code_cellphone"_s, u"cellphone_number"_s };

QStringList companyMembers()
{
    QStringList members = personMembers;
    members.replace(0, u"business_name"_s);
    members.prepend(u"official_name"_s);
    return members;
}

} // namespace

TEST(MerchantRegistration, RegistersACompanyWithTrimmedColumnsAndLogsTheNameAsRead)
{
    testutil::JobFixture f;
    f.rows->insert(DemoMerchant { .codigo = 7,
        .nome = u"  Comércio Alfa Ltda  "_s,
        .cgc = u"12.345.678/0001-95"_s,
        .emailweb = u"  alfa@example.com "_s,
        .senhaweb = u" alfa pass "_s,
        .dataRenovacao = QDateTime(QDate(2023, 4, 5), QTime(10, 20)),
        .cep = u" 60000000 "_s,
        .endereco = u" Rua das Flores "_s,
        .numero = u" 12 "_s,
        .complementocob = u" Sala 3 "_s,
        .bairro = u"\tCentro "_s,
        .cidade = u" São Paulo "_s,
        .estado = u"SP"_s });

    const MerchantRegistration registration = registerMerchant(*f.ctx, 7);

    EXPECT_EQ(registration.documentNumber, u"12345678000195"_s);
    EXPECT_EQ(registration.alreadyRegisteredAnswer, QString());
    EXPECT_EQ(f.host.log, QStringList { u"Cedente Incluido:   Comércio Alfa Ltda  "_s });

    const Form expected
        = { { u"official_name"_s, u"Comércio Alfa Ltda"_s }, { u"business_name"_s, u"Comércio Alfa Ltda"_s },
              { u"tax_document"_s, u"12345678000195"_s }, { u"email"_s, u"alfa@example.com"_s },
              { u"password"_s, u"alfa pass"_s }, { u"confirm_password"_s, u"alfa pass"_s },
              { u"identity_registry"_s, u"7"_s }, { u"birth_date"_s, u"2023-04-05"_s },
              { u"zipcode"_s, u" 60000000 "_s }, { u"address"_s, u"Rua das Flores"_s }, { u"number"_s, u"12"_s },
              { u"complement"_s, u"Sala 3"_s }, { u"district"_s, u"Centro"_s }, { u"city"_s, u"São Paulo"_s },
              { u"state"_s, u"SP"_s }, { u"area_code"_s, u"85"_s }, { u"phone_number"_s, u"89898585"_s },
              { u"area_code_cellphone"_s, QString() }, { u"cellphone_number"_s, QString() } };
    const auto requests = requestsTo(*f.sim, u"merchant"_s);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, u"POST"_s);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(decodeForm(requests[0].body), expected);

    // No token was held: one login, whose token the request carried.
    EXPECT_EQ(requestsTo(*f.sim, u"auth/login"_s).size(), 1);
    EXPECT_FALSE(f.rest->bearerToken.accessToken().isEmpty());
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + f.rest->bearerToken.accessToken().toUtf8());
}

TEST(MerchantRegistration, FormEdgeCases)
{
    struct Case {
        const char *what;
        DemoMerchant row;
        QString documentNumber;
        bool company;
        Form expectedMembers; // a few members and their values
    };
    const QString fallbackEmail = u"cadastro@ledora.example"_s;
    const QString fallbackPassword = u"fallback-pass"_s;
    const QDateTime someDay(QDate(2022, 1, 31), QTime(0, 0));
    const Case cases[] = {
        { "formatted CPF: 11 digits, a person",
            { .codigo = 1,
                .nome = u" Ana Souza "_s,
                .cgc = u"123.456.789-09"_s,
                .emailweb = u"ana@example.com"_s,
                .senhaweb = u"pw1"_s,
                .dataRenovacao = someDay },
            u"12345678909"_s, false, { { u"name"_s, u"Ana Souza"_s }, { u"tax_document"_s, u"12345678909"_s } } },
        { "12 characters after cleaning: a company",
            { .codigo = 2,
                .nome = u"Doze Ltda"_s,
                .cgc = u"123.456.789-012"_s,
                .emailweb = u"doze@example.com"_s,
                .senhaweb = u"pw2"_s,
                .dataRenovacao = someDay },
            u"123456789012"_s, true,
            { { u"official_name"_s, u"Doze Ltda"_s }, { u"business_name"_s, u"Doze Ltda"_s } } },
        { "e-mail of blanks only: both fallback values, never the merchant's own password",
            { .codigo = 3,
                .nome = u"Sem Email SA"_s,
                .cgc = u"11.222.333/0001-44"_s,
                .emailweb = u"   "_s,
                .senhaweb = u"own-secret"_s,
                .dataRenovacao = someDay },
            u"11222333000144"_s, true,
            { { u"email"_s, fallbackEmail }, { u"password"_s, fallbackPassword },
                { u"confirm_password"_s, fallbackPassword } } },
        { "own e-mail with a null password: both passwords empty",
            { .codigo = 4,
                .nome = u"Sem Senha ME"_s,
                .cgc = u"22.333.444/0001-55"_s,
                .emailweb = u"\tsemsenha@example.com "_s,
                .dataRenovacao = someDay },
            u"22333444000155"_s, true,
            { { u"email"_s, u"semsenha@example.com"_s }, { u"password"_s, QString() },
                { u"confirm_password"_s, QString() } } },
        { "null renewal date: day zero",
            { .codigo = 5,
                .nome = u"Sem Data"_s,
                .cgc = u"33.444.555/0001-66"_s,
                .emailweb = u"semdata@example.com"_s,
                .senhaweb = u"pw5"_s },
            u"33444555000166"_s, true, { { u"birth_date"_s, u"1899-12-30"_s } } },
        { "null CGC: empty document number, a person, empty column members",
            { .codigo = 6,
                .nome = u"Sem Documento"_s,
                .emailweb = u"semdoc@example.com"_s,
                .senhaweb = u"pw6"_s,
                .dataRenovacao = someDay },
            QString(), false,
            { { u"tax_document"_s, QString() }, { u"zipcode"_s, QString() }, { u"address"_s, QString() },
                { u"state"_s, QString() } } },
    };

    testutil::JobFixture f;
    for (const Case &c : cases)
        f.rows->insert(c.row);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const MerchantRegistration registration = registerMerchant(*f.ctx, c.row.codigo);
        EXPECT_EQ(registration.documentNumber, c.documentNumber);
    }

    const QList<Form> forms = formsSentTo(*f.sim, u"merchant"_s);
    ASSERT_EQ(forms.size(), std::size(cases));
    for (qsizetype i = 0; i < forms.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(names(forms[i]), c.company ? companyMembers() : personMembers);
        EXPECT_EQ(value(forms[i], u"identity_registry"_s), QString::number(c.row.codigo));
        for (const auto &[name, expected] : c.expectedMembers)
            EXPECT_EQ(value(forms[i], name), expected) << name.toStdString();
    }

    // The token fetched by the first call serves all the others.
    EXPECT_EQ(requestsTo(*f.sim, u"auth/login"_s).size(), 1);
}

// A CGC column declared CHAR(18) holding a CPF: the engine's blanks are not part of it, so the merchant goes
// out as the person it is, with the CPF's digits.
TEST(MerchantRegistration, ACharColumnIsSentWithoutTheEnginesPadding)
{
    testutil::JobFixture f;
    declareChar(*f.connection, u"cedentes"_s, { { u"cgc"_s, 18 }, { u"nome"_s, 40 }, { u"emailweb"_s, 250 } });
    f.rows->insert(DemoMerchant { .codigo = 1,
        .nome = u"Ana Souza"_s,
        .cgc = u"123.456.789-09"_s,
        .emailweb = u"ana@example.com"_s,
        .senhaweb = u"pw1"_s });
    f.rows->insert(DemoMerchant { .codigo = 2,
        .nome = u"Comércio Alfa Ltda"_s,
        .cgc = u"12.345.678/0001-95"_s,
        .emailweb = u"alfa@example.com"_s,
        .senhaweb = u"pw2"_s });

    EXPECT_EQ(registerMerchant(*f.ctx, 1).documentNumber, u"12345678909"_s);
    EXPECT_EQ(registerMerchant(*f.ctx, 2).documentNumber, u"12345678000195"_s);

    const QList<Form> forms = formsSentTo(*f.sim, u"merchant"_s);
    ASSERT_EQ(forms.size(), 2);
    EXPECT_EQ(names(forms[0]), personMembers);
    EXPECT_EQ(value(forms[0], u"name"_s), u"Ana Souza"_s);
    EXPECT_EQ(value(forms[0], u"tax_document"_s), u"12345678909"_s);
    EXPECT_EQ(value(forms[0], u"email"_s), u"ana@example.com"_s);
    EXPECT_EQ(names(forms[1]), companyMembers());
    EXPECT_EQ(value(forms[1], u"official_name"_s), u"Comércio Alfa Ltda"_s);
    EXPECT_EQ(value(forms[1], u"tax_document"_s), u"12345678000195"_s);
    // The log names the merchant as read: without the padding too.
    EXPECT_EQ(
        f.host.log, (QStringList { u"Cedente Incluido: Ana Souza"_s, u"Cedente Incluido: Comércio Alfa Ltda"_s }));
}

TEST(MerchantRegistration, OutcomesOfTheAnswer)
{
    struct Case {
        const char *what;
        QJsonObject rule; // how the stand-in answers this call
        bool registeredEntry;
        bool duplicateEntry;
    };
    const QString dup = duplicateMerchantText();
    const QString merchant = u"merchant"_s;
    const Case cases[] = {
        { "no status member", answerRule(merchant, 1, answerText({ { u"messages"_s, u"ok"_s } })), true, false },
        { "401 as a number with the duplicate text",
            answerRule(merchant, 2, answerText({ { u"status"_s, 401 }, { u"messages"_s, dup } }), 401), false, true },
        { "401 as text with the duplicate text",
            answerRule(merchant, 3, answerText({ { u"status"_s, u"401"_s }, { u"messages"_s, dup } }), 401), false,
            true },
        { "401 with the e-mail message alone",
            answerRule(merchant, 4, answerText({ { u"status"_s, 401 }, { u"messages"_s, emailTakenText() } }), 401),
            false, false },
        { "401 with the duplicate text and one blank more",
            answerRule(
                merchant, 5, answerText({ { u"status"_s, 401 }, { u"messages"_s, QString(dup + u" "_s) } }), 401),
            false, false },
        { "another status with the duplicate text",
            answerRule(merchant, 6, answerText({ { u"status"_s, 422 }, { u"messages"_s, dup } }), 422), true, false },
        { "an HTML error page",
            QJsonObject { { u"resource"_s, merchant }, { u"nth"_s, 7 }, { u"html"_s, true }, { u"status"_s, 404 } },
            true, false },
    };
    QJsonArray rules;
    for (const Case &c : cases)
        rules.append(c.rule);
    testutil::JobFixtureOptions options;
    options.platform.faults = faultScript(rules);
    testutil::JobFixture f(options);
    const QString nome = u" Beta Comércio "_s;
    f.rows->insert(DemoMerchant { .codigo = 9,
        .nome = nome,
        .cgc = u"44.555.666/0001-77"_s,
        .emailweb = u"beta@example.com"_s,
        .senhaweb = u"pw"_s });

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        f.host.log.clear();
        const MerchantRegistration registration = registerMerchant(*f.ctx, 9);

        QStringList expectedLog;
        if (c.registeredEntry)
            expectedLog << u"Cedente Incluido: "_s + nome;
        if (c.duplicateEntry)
            expectedLog << u"Erro no Cedente \r"_s + nome;
        EXPECT_EQ(f.host.log, expectedLog);
        EXPECT_EQ(
            registration.alreadyRegisteredAnswer, c.duplicateEntry ? c.rule.value(u"body"_s).toString() : QString());
        EXPECT_EQ(registration.documentNumber, u"44555666000177"_s);
    }
}

TEST(MerchantRegistration, AMerchantThePlatformAlreadyHoldsIsLoggedAndItsAnswerGoesBack)
{
    const QString dup = duplicateMerchantText();
    ASSERT_EQ(dup.size(), 190);
    ASSERT_EQ(dup.count(QLatin1Char('"')), 8);
    ASSERT_EQ(dup.count(QLatin1Char('\\')), 16);

    testutil::JobFixture f;
    f.rows->insert(DemoMerchant { .codigo = 3,
        .nome = u"Gama Ltda"_s,
        .cgc = u"55.666.777/0001-88"_s,
        .emailweb = u"gama@example.com"_s,
        .senhaweb = u"pw"_s });

    EXPECT_EQ(registerMerchant(*f.ctx, 3).alreadyRegisteredAnswer, QString());
    const MerchantRegistration registration = registerMerchant(*f.ctx, 3);

    EXPECT_EQ(f.host.log, (QStringList { u"Cedente Incluido: Gama Ltda"_s, u"Erro no Cedente \rGama Ltda"_s }));
    EXPECT_EQ(registration.documentNumber, u"55666777000188"_s);
    const QStringList answers = recordedAnswers(*f.sim, u"merchant"_s);
    ASSERT_FALSE(answers.isEmpty());
    EXPECT_EQ(registration.alreadyRegisteredAnswer, answers.last());
    EXPECT_EQ(veltrano::jsonMemberText(registration.alreadyRegisteredAnswer, u"messages"_s, f.env.regional), dup);
}

TEST(MerchantRegistration, AFailedRequestIsLoggedAndDoesNotEndTheCaller)
{
    struct Case {
        const char *what;
        QJsonObject rule;
        QString messageStart;
        bool wholeMessage;
    };
    const Case cases[] = {
        { "connection dropped", QJsonObject { { u"resource"_s, u"merchant"_s }, { u"from"_s, 1 }, { u"drop"_s, true } },
            u"REST request failed: "_s, false },
        { "status 503", QJsonObject { { u"resource"_s, u"merchant"_s }, { u"from"_s, 1 }, { u"status"_s, 503 } },
            u"HTTP/1.1 503 Service Unavailable"_s, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testutil::JobFixtureOptions options;
        options.platform.faults = faultScript(QJsonArray { c.rule });
        testutil::JobFixture f(options);
        f.rows->insert(DemoMerchant { .codigo = 4,
            .nome = u" Delta "_s,
            .cgc = u"123.456.789-09"_s,
            .emailweb = u"delta@example.com"_s,
            .senhaweb = u"pw"_s });

        MerchantRegistration registration;
        EXPECT_NO_THROW(registration = registerMerchant(*f.ctx, 4));

        EXPECT_EQ(registration.documentNumber, u"12345678909"_s);
        EXPECT_EQ(registration.alreadyRegisteredAnswer, QString());
        ASSERT_EQ(f.host.log.size(), 1);
        const QString head = u"Erro no Cedente \r Delta \r"_s;
        ASSERT_TRUE(f.host.log[0].startsWith(head)) << f.host.log[0].toStdString();
        const QString message = f.host.log[0].mid(head.size());
        if (c.wholeMessage) {
            EXPECT_EQ(message, c.messageStart);
        } else {
            EXPECT_TRUE(message.startsWith(c.messageStart)) << message.toStdString();
            EXPECT_GT(message.size(), c.messageStart.size()); // the transfer's own reason follows
        }
    }
}

TEST(MerchantRegistration, AFailedLoginReachesTheCallerBeforeAnythingIsSent)
{
    testutil::JobFixtureOptions options;
    options.platform.faults = faultScript(
        QJsonArray { QJsonObject { { u"resource"_s, u"auth/login"_s }, { u"from"_s, 1 }, { u"status"_s, 503 } } });
    testutil::JobFixture f(options);
    f.rows->insert(DemoMerchant { .codigo = 4,
        .nome = u"Delta"_s,
        .cgc = u"123.456.789-09"_s,
        .emailweb = u"delta@example.com"_s,
        .senhaweb = u"pw"_s });

    EXPECT_THROW(registerMerchant(*f.ctx, 4), veltrano::RequestError);
    EXPECT_TRUE(requestsTo(*f.sim, u"merchant"_s).isEmpty());
    EXPECT_TRUE(f.host.log.isEmpty());
}

TEST(MerchantRegistration, AHeldTokenIsUsedAsItIsEvenWhenThePlatformRefusesIt)
{
    testutil::JobFixture f;
    f.rows->insert(DemoMerchant { .codigo = 4,
        .nome = u"Delta"_s,
        .cgc = u"123.456.789-09"_s,
        .emailweb = u"delta@example.com"_s,
        .senhaweb = u"pw"_s });
    f.rest->bearerToken.setAccessToken(u"token-from-elsewhere"_s);

    const MerchantRegistration registration = registerMerchant(*f.ctx, 4);

    EXPECT_TRUE(requestsTo(*f.sim, u"auth/login"_s).isEmpty());
    const auto requests = requestsTo(*f.sim, u"merchant"_s);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-from-elsewhere");
    EXPECT_EQ(requests[0].status, 401);
    // A 401 that is not the duplicate refusal: nothing logged, nothing passed back.
    EXPECT_TRUE(f.host.log.isEmpty());
    EXPECT_EQ(registration.alreadyRegisteredAnswer, QString());
}

TEST(MerchantRegistration, AMerchantTheSelectionNoLongerFindsIsNotSent)
{
    testutil::JobFixture f;
    f.rows->insert(DemoMerchant { .codigo = 1,
        .statusCedente = u"I"_s,
        .nome = u"Inativa"_s,
        .cgc = u"123.456.789-09"_s,
        .emailweb = u"inativa@example.com"_s });
    f.rows->insert(DemoMerchant { .codigo = 2, .nome = u"Sem Email Web"_s, .cgc = u"987.654.321-00"_s });

    for (const int codigo : { 1, 2, 3 }) {
        SCOPED_TRACE(codigo);
        f.host.log.clear();
        const MerchantRegistration registration = registerMerchant(*f.ctx, codigo);

        EXPECT_EQ(registration.documentNumber, QString());
        EXPECT_EQ(registration.alreadyRegisteredAnswer, QString());
        ASSERT_EQ(f.host.log.size(), 1);
        EXPECT_TRUE(f.host.log[0].startsWith(u"Cedente "_s + QString::number(codigo) + u" não encontrado"_s))
            << f.host.log[0].toStdString();
    }
    EXPECT_TRUE(f.sim->journal().isEmpty());
}
