// Text the back office may hold, sent through every job that reads it: quotation marks, backslashes, control
// characters, long accented names, characters outside Windows-1252 (in a UTF8 column, and in a column without
// character set read as WIN1252) and nulls in every column read. On the wire each JSON document must parse
// strictly and carry the value as the rules make it, each form must decode; archive files and failed-document
// copies must be written in Windows-1252; nothing may crash (this suite runs under ASan and UBSan).

#include "backoffice/BackofficeConnection.h"
#include "backoffice/Statement.h"
#include "context/CycleState.h"
#include "cycle/ProcessingCycle.h"
#include "parties/BulkBuyerRegistration.h"
#include "parties/BulkMerchantRegistration.h"
#include "util/BackofficeRows.h"
#include "util/FormDecoding.h"
#include "util/JobFixture.h"
#include "util/QtPrinters.h"
#include "util/StrictJson.h"
#include "util/TempDir.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <algorithm>

using namespace veltrano;
using namespace Qt::StringLiterals;

namespace {

// ---------------------------------------------------------------------------------------------------------
// The rows.

// One hostile text per case; each goes into the text columns of merchant i, buyer i, the title of pending
// addition i and the operations on sent addition i (i = position in the table + 1).
struct HostileText {
    const char *what;
    QString text;
};

QString withControlCharacters()
{
    return u"A"_s + QChar(0x01) + u"B"_s + QChar(0x1F) + u"C"_s + QChar(0x7F) + u"D"_s;
}

const QList<HostileText> &hostileTexts()
{
    static const QList<HostileText> texts {
        { "quotation marks", u"Comércio \"Aliança\" Ltda"_s },
        { "backslashes", u"Rua\\Sul \\u00e9 \\\\ \\\""_s },
        { "tab, CR and LF", u"Linha\tum\r\nLinha dois"_s },
        { "control characters", withControlCharacters() },
        { "40 accented characters", u"ÁÉÍÓÚÂÊÔÃÕÇÀÜáéíóúâêôãõçàüÑñÿÄËÏÖäëïöÉÈÒ"_s },
        { "blanks and controls around", u" \t"_s + QChar(0x01) + u" Nome entre brancos "_s + QChar(0x1F) + u"\r\n "_s },
    };
    return texts;
}

// The text cut to a column's width, never inside a surrogate pair.
QString fit(const QString &text, int width)
{
    QString cut = text.left(width);
    if (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

// What a CHAR(width) column gives back of the text: without the blanks the engine pads it with, which also takes
// the text's own trailing blanks (the engine cannot tell them apart).
QString fitChar(const QString &text, int width)
{
    QString cut = fit(text, width);
    while (cut.endsWith(QLatin1Char(' ')))
        cut.chop(1);
    return cut;
}

// Codes 0 to 32 removed at both ends.
QString trimmedControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

const QDateTime entered(QDate(2024, 6, 1), QTime(0, 0));
const QDateTime due(QDate(2024, 7, 1), QTime(0, 0));

int pendingBordero(int i)
{
    return 100 + i;
}

QString sentIdentifier(const QString &text)
{
    return fit(text, 46);
}

QString rejectedIdentifier(const QString &text)
{
    return u"R"_s + fit(text, 45);
}

void insertHostileCase(DemoDatabase &rows, int i, const QString &text)
{
    DemoMerchant m;
    m.codigo = i;
    m.nome = fit(text, 40);
    m.cgc = u"12.345.678/0001-%1"_s.arg(i, 2, 10, QLatin1Char('0'));
    m.emailweb = text + u"@ledora.example"_s;
    m.senhaweb = fit(text, 100);
    m.dataRenovacao = entered;
    m.cep = fit(text, 10);
    m.endereco = fit(text, 40);
    m.numero = fit(text, 5);
    m.complementocob = fit(text, 30);
    m.bairro = fit(text, 30);
    m.cidade = fit(text, 30);
    m.estado = fit(text, 2);
    rows.insert(m);

    DemoBuyer b;
    b.codigo = i;
    b.nome = fit(text, 60);
    b.cpf = u"123.456.789-%1"_s.arg(i, 2, 10, QLatin1Char('0'));
    b.email = fit(text, 100);
    b.dataCadastro = entered;
    b.cep = fit(text, 10);
    b.endereco = fit(text, 60);
    b.bairro = fit(text, 30);
    b.cidade = fit(text, 30);
    b.estado = fit(text, 2);
    rows.insert(b);

    DemoAddition pending;
    pending.codBordero = pendingBordero(i);
    pending.aditivo = i;
    pending.codigoCedente = i;
    pending.data = QDateTime(QDate(2024, 6, 20), QTime(9, 0));
    pending.valorReal = 10.5;
    rows.insert(pending);
    DemoTitle t;
    t.idMovimento = i;
    t.noBordero = pending.codBordero;
    t.noAditivo = pending.aditivo;
    t.codigoCedente = i;
    t.sacados = i;
    t.numTitulo = fit(text, 15);
    t.subTipTitulo = fit(text, 1);
    t.status = fit(text, 1);
    t.valorTitulo = 10.5;
    t.saldo = 10.5;
    t.dataEntrada = entered;
    t.dataVencimento = due;
    rows.insert(t);

    // Sent before: an accepted operation on it, with one title, and a rejected operation of its own.
    DemoAddition sent = pending;
    sent.codBordero = 200 + i;
    sent.aditivo = 100 + i;
    sent.uuid = sentIdentifier(text);
    sent.atualizadoWeb = u"S"_s;
    sent.taxDocument = QString::number(i);
    sent.dueDate = QDate(2024, 9, 10);
    rows.insert(sent);
    rows.insert(DemoOperation { 100 + i, sentIdentifier(text), u"D"_s, std::nullopt });
    rows.insert(DemoOperationTitle { 100 + i, 100 + i, fit(text, 46), fit(text, 1) });
    rows.insert(DemoOperation { 200 + i, rejectedIdentifier(text), u"R"_s, std::nullopt });
}

// Code of the merchant, buyer and pending addition whose every readable column is null.
constexpr int nullCase = 50;
constexpr int missingBuyer = 999;

void insertNullCase(DemoDatabase &rows)
{
    DemoMerchant m; // only the key, the status and an e-mail the selection needs
    m.codigo = nullCase;
    m.emailweb = u"nulos@ledora.example"_s;
    rows.insert(m);
    DemoBuyer b;
    b.codigo = nullCase;
    rows.insert(b);

    DemoAddition pending;
    pending.codBordero = pendingBordero(nullCase);
    pending.aditivo = nullCase;
    pending.codigoCedente = nullCase;
    rows.insert(pending);
    DemoTitle t;
    t.idMovimento = nullCase;
    t.noBordero = pending.codBordero;
    t.noAditivo = pending.aditivo;
    t.codigoCedente = nullCase;
    t.sacados = nullCase;
    rows.insert(t);
    t.idMovimento = nullCase + 1;
    t.sacados = missingBuyer; // a buyer code without a row
    rows.insert(t);

    DemoAddition sent = pending;
    sent.codBordero = 200 + nullCase;
    sent.aditivo = 100 + nullCase;
    sent.uuid = u"nulos-1"_s;
    sent.atualizadoWeb = u"S"_s;
    rows.insert(sent);
    rows.insert(DemoOperation { 100 + nullCase, u"nulos-1"_s, u"D"_s, std::nullopt });
    rows.insert(DemoOperationTitle { 100 + nullCase, 100 + nullCase, std::nullopt, std::nullopt });
    rows.insert(DemoOperation { 300, u"sem-status"_s, std::nullopt, std::nullopt });

    // A merchant without a web e-mail: never selected, its addition never sent.
    DemoMerchant withoutEmail;
    withoutEmail.codigo = nullCase + 1;
    rows.insert(withoutEmail);
    rows.insert(testutil::pendingAddition(pendingBordero(nullCase + 1), nullCase + 1, nullCase + 1));
}

// ---------------------------------------------------------------------------------------------------------
// Reading back.

// The bytes a Windows-1252 file holds for the text: each character the code page has, its byte; the five bytes
// the code page leaves undefined stand for themselves (as Windows converts them); anything else one "?".
QByteArray windows1252(const QString &text)
{
    QByteArray bytes;
    for (const char32_t c : text.toUcs4()) {
        if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) {
            bytes += char(c);
            continue;
        }
        QStringEncoder encoder("windows-1252");
        const QByteArray one = encoder.encode(QString::fromUcs4(&c, 1));
        bytes += (encoder.hasError() || one.size() != 1 || (one == "\x1A" && c != 0x1A)) ? QByteArray("?") : one;
    }
    return bytes;
}

QString jsonText(const nlohmann::ordered_json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// The documents sent to a resource, parsed strictly; a body that does not parse fails the test.
QList<nlohmann::ordered_json> documentsSentTo(const QList<testutil::JournalEntry> &journal, const QString &resource)
{
    QList<nlohmann::ordered_json> documents;
    for (const testutil::JournalEntry &e : journal) {
        if (e.path != u"/api/v1/"_s + resource)
            continue;
        try {
            documents << testutil::parseStrictly(e.body);
        } catch (const std::exception &error) {
            ADD_FAILURE() << resource.toStdString() << " body is not strict JSON (" << error.what()
                          << "): " << e.body.toStdString();
        }
    }
    return documents;
}

QList<testutil::FormFields> formsSentTo(const QList<testutil::JournalEntry> &journal, const QString &resource)
{
    QList<testutil::FormFields> forms;
    for (const testutil::JournalEntry &e : journal) {
        if (e.path != u"/api/v1/"_s + resource)
            continue;
        try {
            forms << testutil::decodeForm(e.body);
        } catch (const std::exception &error) {
            ADD_FAILURE() << resource.toStdString() << " form does not decode (" << error.what()
                          << "): " << e.body.toStdString();
        }
    }
    return forms;
}

QString field(const testutil::FormFields &form, const QString &name)
{
    for (const auto &[fieldName, value] : form) {
        if (fieldName == name)
            return value;
    }
    return QString();
}

// The form whose "identity_registry" is the code, or an empty form.
testutil::FormFields formOf(const QList<testutil::FormFields> &forms, int codigo)
{
    for (const testutil::FormFields &form : forms) {
        if (field(form, u"identity_registry"_s) == QString::number(codigo))
            return form;
    }
    ADD_FAILURE() << "no form with identity_registry " << codigo;
    return {};
}

// The addition document whose "reference" is the number.
nlohmann::ordered_json additionDocument(const QList<nlohmann::ordered_json> &documents, int number)
{
    for (const auto &document : documents) {
        if (jsonText(document["addition"]["reference"]) == QString::number(number))
            return document;
    }
    ADD_FAILURE() << "no addition document with reference " << number;
    return nlohmann::ordered_json::object();
}

// A cycle that must end normally.
void runCycle(testutil::JobFixture &f)
{
    try {
        runCycle(*f.ctx, CycleMode::Automatic);
    } catch (const std::exception &failure) {
        ADD_FAILURE() << "the cycle ended with: " << failure.what();
    }
}

// The stand-in restarted with another fault script; what the old one received is given back.
QList<testutil::JournalEntry> restartPlatform(testutil::JobFixture &f, const QByteArray &faults = {})
{
    QList<testutil::JournalEntry> journal = f.sim->journal();
    testutil::PlatformSimOptions options;
    options.faults = faults;
    f.sim = std::make_unique<testutil::PlatformSim>(options);
    f.host.login.baseUrl = f.sim->baseUrl();
    return journal;
}

QString operationMark(BackofficeConnection &db, int id)
{
    return selectRows(
        db, Statement({ u"select atualizado from operacoes_aditivos where id = :id"_s }).bind(u"id"_s, qint64(id)))
        .first()
        .fieldAsText(u"atualizado"_s);
}

QString additionIdentifier(BackofficeConnection &db, int bordero, int number)
{
    return selectRows(db,
        Statement({ u"select uuid from aditivos where cod_bordero = :b and aditivo = :n"_s })
            .bind(u"b"_s, qint64(bordero))
            .bind(u"n"_s, qint64(number)))
        .first()
        .fieldAsText(u"uuid"_s);
}

// The archive file of the addition; fails the test unless there is exactly one.
QByteArray archiveOf(const testutil::JobFixture &f, int number)
{
    const QString folder = f.programFolder() + u"/Integracao"_s;
    const QStringList own
        = QDir(folder)
              .entryList(QDir::Files)
              .filter(QRegularExpression(u"^Aditivo-%1-\\d{4}-\\d{2}-\\d{2} \\d{4}\\.adt$"_s.arg(number)));
    EXPECT_EQ(own.size(), 1) << "archive files of addition " << number;
    return own.isEmpty() ? QByteArray() : testutil::readFileBytes(folder + u'/' + own.first());
}

QByteArray copyIn(const testutil::JobFixture &f, const QString &name)
{
    const QString path = f.workingFolder() + u'/' + name;
    EXPECT_TRUE(QFile::exists(path)) << "no failed-document copy " << name.toStdString();
    return QFile::exists(path) ? testutil::readFileBytes(path) : QByteArray();
}

const QByteArray everythingFails = R"({"rules": [{"resource": "titles/add", "from": 1, "status": 422},
    {"resource": "titles/update", "from": 1, "status": 503},
    {"resource": "operations/set-status", "from": 1, "status": 503}]})";

// The identifier each "titles/add" answer issued, by the document's "reference".
QMap<int, QString> identifiersIssued(const QList<testutil::JournalEntry> &journal)
{
    QMap<int, QString> issued;
    for (const testutil::JournalEntry &e : journal) {
        if (!e.path.endsWith(u"titles/add"_s))
            continue;
        const int reference = jsonText(testutil::parseStrictly(e.body)["addition"]["reference"]).toInt();
        issued.insert(
            reference, QString::fromStdString(nlohmann::json::parse(e.answer.toStdString()).value("UUID", "")));
    }
    return issued;
}

// The title of the document whose buyer has this "identity_registry".
nlohmann::ordered_json titleWithBuyer(const nlohmann::ordered_json &document, const QString &buyerCode)
{
    for (const auto &title : document["titles"]) {
        if (jsonText(title["buyer"]["identity_registry"]) == buyerCode)
            return title;
    }
    ADD_FAILURE() << "no title of buyer \"" << buyerCode.toStdString() << '"';
    return nlohmann::ordered_json::object();
}

// What the archive file of an accepted addition holds for its one title.
QByteArray archiveWithOneTitle(int number, const QString &titleLine)
{
    return windows1252(
        u"Aditivo  Nº: %1 com 1 Títulos, adicionado com sucesso\r\n"_s.arg(number) + titleLine + u"\r\n"_s);
}

// Makes a column of the test's own database UTF8 (the demo schema holds WIN1252 text only) by dropping it and
// adding it again: only while its table is empty.
void makeUtf8(BackofficeConnection &db, const QString &table, const QString &column, const QString &type)
{
    executeStatement(db, Statement({ u"alter table %1 drop %2"_s.arg(table, column) }));
    executeStatement(db, Statement({ u"alter table %1 add %2 %3 character set utf8"_s.arg(table, column, type) }));
}

// Texts of one merchant, its buyer, its two pending additions' titles and an accepted operation's title.
struct PartyTexts {
    QString merchantName;
    QString buyerName;
    QString titleNumber;
    QString titleType;
    QString operationTitle;
};

// Merchant 1 and buyer 1; pending additions 1 (borderô 10) and 2 (borderô 11) with one title each; a sent
// addition 3 with an accepted operation 1 of one title.
void insertTwoAdditions(DemoDatabase &rows, const PartyTexts &texts)
{
    DemoMerchant m = testutil::activeMerchant(1);
    m.nome = texts.merchantName;
    rows.insert(m);
    DemoBuyer b = testutil::buyer(1);
    b.nome = texts.buyerName;
    b.endereco = texts.buyerName;
    rows.insert(b);
    for (int n = 1; n <= 2; ++n) {
        const DemoAddition a = testutil::pendingAddition(9 + n, n, 1);
        rows.insert(a);
        DemoTitle t;
        t.idMovimento = n;
        t.noBordero = a.codBordero;
        t.noAditivo = a.aditivo;
        t.codigoCedente = 1;
        t.sacados = 1;
        t.numTitulo = texts.titleNumber;
        t.subTipTitulo = texts.titleType;
        t.status = u"A"_s;
        t.valorTitulo = 50;
        t.dataEntrada = entered;
        t.dataVencimento = due;
        rows.insert(t);
    }
    DemoAddition sent = testutil::pendingAddition(20, 3, 1);
    sent.uuid = u"enviado-1"_s;
    sent.atualizadoWeb = u"S"_s;
    sent.taxDocument = u"1"_s;
    sent.dueDate = QDate(2024, 9, 10);
    rows.insert(sent);
    rows.insert(DemoOperation { 1, u"enviado-1"_s, u"D"_s, std::nullopt });
    rows.insert(DemoOperationTitle { 1, 1, texts.operationTitle, u"P"_s });
}

// The platform refuses the first addition (borderô 10: a failed-document copy when "Salvar Json" is ticked) and
// takes the second (an archive file).
testutil::JobFixtureOptions firstAdditionRefused()
{
    testutil::JobFixtureOptions options;
    options.platform.faults = R"({"rules": [{"resource": "titles/add", "nth": 1, "status": 422}]})";
    return options;
}

const QByteArray archiveTitlePrefix = "T\xEDtulo: ";

} // namespace

// The cycle meets every hostile text and every null: first against a platform that refuses or fails every
// document ("Salvar Json" keeps copies of them), then against one that takes them all; then the bulk merchant
// and buyer registrations read the same rows.
TEST(BadInput, HostileTextAndNullsGoThroughEveryJobIntact)
{
    testutil::JobFixtureOptions options;
    options.platform.faults = everythingFails;
    testutil::JobFixture f(options);
    ASSERT_TRUE(QStringEncoder("windows-1252").isValid()) << "Qt has no Windows-1252 converter here";
    const QList<HostileText> &cases = hostileTexts();
    ASSERT_EQ(cases.at(4).text.size(), 40);
    QMap<QString, int> operationOfIdentifier { { u"nulos-1"_s, 100 + nullCase } };
    for (qsizetype k = 0; k < cases.size(); ++k) {
        const int i = int(k + 1);
        insertHostileCase(*f.rows, i, cases.at(k).text);
        operationOfIdentifier.insert(sentIdentifier(cases.at(k).text), 100 + i);
        operationOfIdentifier.insert(rejectedIdentifier(cases.at(k).text), 200 + i);
    }
    insertNullCase(*f.rows);
    const int additions = int(cases.size()) + 1; // the merchant without a web e-mail sends none
    f.host.saveJson = true;

    // Nothing taken: every document went, and its failed-document copy holds its very text in Windows-1252.
    runCycle(f);
    const QList<testutil::JournalEntry> failing = restartPlatform(f);
    EXPECT_EQ(documentsSentTo(failing, u"titles/add"_s).size(), additions);
    EXPECT_EQ(documentsSentTo(failing, u"titles/update"_s).size(), additions);
    EXPECT_EQ(documentsSentTo(failing, u"operations/set-status"_s).size(), 2 * cases.size() + 1);
    EXPECT_EQ(f.host.messages.size(), additions + 2 * cases.size() + 1);
    for (const testutil::JournalEntry &e : failing) {
        if (e.path.endsWith(u"merchant"_s) || e.path.endsWith(u"auth/login"_s))
            continue;
        const nlohmann::ordered_json document = testutil::parseStrictly(e.body);
        QString copy;
        if (e.path.endsWith(u"titles/add"_s))
            copy = u"Json-%1.txt"_s.arg(pendingBordero(jsonText(document["addition"]["reference"]).toInt()));
        else if (e.path.endsWith(u"titles/update"_s))
            copy = u"Json-Operacao-%1.txt"_s.arg(jsonText(document["addition"]["reference"])); // the operation's id
        else
            copy = u"Json-Operacao-Concluidas%1.txt"_s.arg(operationOfIdentifier.value(jsonText(document["uuid"])));
        SCOPED_TRACE(copy.toStdString());
        EXPECT_EQ(copyIn(f, copy), windows1252(QString::fromUtf8(e.body)));
    }

    // Everything taken.
    f.host.messages.clear();
    runCycle(f);
    EXPECT_EQ(f.host.messages, QStringList());
    const QList<testutil::JournalEntry> journal = f.sim->journal();
    const QList<nlohmann::ordered_json> added = documentsSentTo(journal, u"titles/add"_s);
    const QList<nlohmann::ordered_json> updates = documentsSentTo(journal, u"titles/update"_s);
    const QList<nlohmann::ordered_json> statuses = documentsSentTo(journal, u"operations/set-status"_s);
    const QList<testutil::FormFields> merchantForms = formsSentTo(journal, u"merchant"_s);
    const QMap<int, QString> issued = identifiersIssued(journal);
    EXPECT_EQ(added.size(), additions);
    EXPECT_EQ(updates.size(), additions);
    EXPECT_EQ(statuses.size(), cases.size());

    for (qsizetype k = 0; k < cases.size(); ++k) {
        const int i = int(k + 1);
        const QString &text = cases.at(k).text;
        SCOPED_TRACE(cases.at(k).what);
        const QString merchantDocument = u"123456780001%1"_s.arg(i, 2, 10, QLatin1Char('0'));

        const nlohmann::ordered_json document = additionDocument(added, i);
        const nlohmann::ordered_json title = titleWithBuyer(document, QString::number(i));
        EXPECT_EQ(jsonText(document["merchant"]), merchantDocument);
        EXPECT_EQ(jsonText(title["buyer"]["official_name"]), trimmedControls(fit(text, 60)));
        EXPECT_EQ(jsonText(title["buyer"]["email"]), trimmedControls(fit(text, 100)));
        EXPECT_EQ(jsonText(title["buyer"]["zipcode"]), fit(text, 10));
        EXPECT_EQ(jsonText(title["buyer"]["address"]), trimmedControls(fit(text, 60)));
        EXPECT_EQ(jsonText(title["our_number"]), trimmedControls(fit(text, 15)));
        EXPECT_EQ(jsonText(title["title_type"]), trimmedControls(fit(text, 1)));
        EXPECT_EQ(jsonText(title["status"]), fit(text, 1) == u"A"_s ? u"O"_s : u"D"_s);
        EXPECT_EQ(additionIdentifier(*f.connection, pendingBordero(i), i), issued.value(i));
        EXPECT_EQ(archiveOf(f, i),
            archiveWithOneTitle(i,
                u"Título: "_s + fit(text, 15) + u" Data: 01/06/2024 Valor: 10,50 Vencimento: 01/07/2024 Status: "_s
                    + fitChar(text, 1)));

        const nlohmann::ordered_json update = additionDocument(updates, 100 + i);
        EXPECT_EQ(jsonText(update["merchant"]), merchantDocument);
        EXPECT_EQ(jsonText(update["titles"][0]["uuid"]), trimmedControls(fit(text, 46)));
        const QString titleStatus = trimmedControls(fit(text, 1));
        EXPECT_EQ(jsonText(update["titles"][0]["status"]), titleStatus == u"P"_s ? u"C"_s : titleStatus);
        EXPECT_EQ(operationMark(*f.connection, 100 + i), u"S"_s);
        const bool acknowledged = std::any_of(statuses.cbegin(), statuses.cend(), [&](const auto &status) {
            return jsonText(status["uuid"]) == rejectedIdentifier(text) && jsonText(status["status"]) == u"R"_s;
        });
        EXPECT_TRUE(acknowledged) << "no status document carries the identifier as read";
        EXPECT_EQ(operationMark(*f.connection, 200 + i), u"S"_s);

        const testutil::FormFields form = formOf(merchantForms, i);
        EXPECT_EQ(field(form, u"official_name"_s), trimmedControls(fit(text, 40)));
        EXPECT_EQ(field(form, u"email"_s), trimmedControls(text + u"@ledora.example"_s));
        EXPECT_EQ(field(form, u"password"_s), trimmedControls(fit(text, 100)));
        EXPECT_EQ(field(form, u"zipcode"_s), fit(text, 10));
        EXPECT_EQ(field(form, u"address"_s), trimmedControls(fit(text, 40)));
    }

    {
        SCOPED_TRACE("nulls");
        const nlohmann::ordered_json document = additionDocument(added, nullCase);
        EXPECT_EQ(jsonText(document["merchant"]), QString());
        EXPECT_EQ(jsonText(document["addition"]["total"]), u"0,00"_s);
        EXPECT_EQ(jsonText(document["addition"]["published_at"]), u"30/12/1899"_s);
        const nlohmann::ordered_json title = titleWithBuyer(document, QString::number(nullCase));
        EXPECT_EQ(jsonText(title["buyer"]["official_name"]), QString());
        EXPECT_EQ(jsonText(title["buyer"]["tax_document"]), QString());
        EXPECT_EQ(jsonText(title["buyer"]["birth_date"]), u"1899-12-30"_s);
        EXPECT_EQ(jsonText(title["total"]), QString());
        EXPECT_EQ(jsonText(title["balance"]), QString());
        EXPECT_EQ(jsonText(title["our_number"]), QString());
        EXPECT_EQ(jsonText(title["published_date"]), u"30/12/1899"_s);
        EXPECT_EQ(jsonText(title["due_date"]), u"30/12/1899"_s);
        EXPECT_EQ(jsonText(title["status"]), u"D"_s);
        const nlohmann::ordered_json orphan = titleWithBuyer(document, QString());
        EXPECT_EQ(jsonText(orphan["buyer"]["birth_date"]), u"1899-12-30"_s);
        EXPECT_EQ(additionIdentifier(*f.connection, pendingBordero(nullCase), nullCase), issued.value(nullCase));
        const QString nullTitleLine = u"Título:  Data: 30/12/1899 Valor: 0,00 Vencimento: 30/12/1899 Status: "_s;
        EXPECT_EQ(archiveOf(f, nullCase),
            windows1252(u"Aditivo  Nº: %1 com 2 Títulos, adicionado com sucesso\r\n"_s.arg(nullCase) + nullTitleLine
                + u"\r\n"_s + nullTitleLine + u"\r\n"_s));

        const nlohmann::ordered_json update = additionDocument(updates, 100 + nullCase);
        EXPECT_EQ(jsonText(update["merchant"]), QString());
        EXPECT_EQ(jsonText(update["titles"][0]["uuid"]), QString());
        EXPECT_EQ(jsonText(update["titles"][0]["status"]), QString());
        EXPECT_EQ(jsonText(update["titles"][0]["due_date"]), u"30/12/1899"_s);
        EXPECT_EQ(operationMark(*f.connection, 100 + nullCase), u"S"_s);
        EXPECT_EQ(operationMark(*f.connection, 300), QString()) << "an operation without status is left alone";

        const testutil::FormFields form = formOf(merchantForms, nullCase);
        EXPECT_EQ(field(form, u"name"_s), QString());
        EXPECT_EQ(field(form, u"tax_document"_s), QString());
        EXPECT_EQ(field(form, u"password"_s), QString());
        EXPECT_EQ(field(form, u"birth_date"_s), u"1899-12-30"_s);
        EXPECT_TRUE(additionIdentifier(*f.connection, pendingBordero(nullCase + 1), nullCase + 1).isEmpty());
    }

    // The bulk registrations send the columns as read.
    const qsizetype before = journal.size();
    try {
        registerAllMerchants(*f.ctx);
        registerAllBuyers(*f.ctx);
    } catch (const std::exception &failure) {
        ADD_FAILURE() << "a bulk registration ended with: " << failure.what();
    }
    const QList<testutil::JournalEntry> bulk = f.sim->journal().mid(before);
    const QList<testutil::FormFields> bulkMerchants = formsSentTo(bulk, u"merchant"_s);
    const QList<testutil::FormFields> bulkBuyers = formsSentTo(bulk, u"buyer"_s);
    EXPECT_EQ(bulkMerchants.size(), cases.size() + 1);
    EXPECT_EQ(bulkBuyers.size(), cases.size() + 1);
    for (qsizetype k = 0; k < cases.size(); ++k) {
        const int i = int(k + 1);
        const QString &text = cases.at(k).text;
        SCOPED_TRACE(cases.at(k).what);
        const testutil::FormFields merchant = formOf(bulkMerchants, i);
        EXPECT_EQ(field(merchant, u"official_name"_s), fit(text, 40));
        EXPECT_EQ(field(merchant, u"address"_s), fit(text, 40));
        EXPECT_EQ(field(merchant, u"email"_s), trimmedControls(text + u"@ledora.example"_s));
        const testutil::FormFields buyer = formOf(bulkBuyers, i);
        EXPECT_EQ(field(buyer, u"name"_s), fit(text, 60));
        EXPECT_EQ(field(buyer, u"address"_s), fit(text, 60));
        EXPECT_EQ(field(buyer, u"district"_s), fit(text, 30));
    }
    const testutil::FormFields nullBuyer = formOf(bulkBuyers, nullCase);
    EXPECT_EQ(field(nullBuyer, u"name"_s), QString());
    EXPECT_EQ(field(nullBuyer, u"tax_document"_s), QString());
    EXPECT_EQ(field(nullBuyer, u"birth_date"_s), u"1899-12-30"_s);
}

// Characters Windows-1252 does not have, in UTF8 columns: the JSON documents carry them whole, a form field the
// closest Latin-1 letter or "?", the Windows-1252 files "?"; a CHAR column keeps a character outside the
// Basic Multilingual Plane whole.
TEST(BadInput, CharactersOutsideWindows1252FromUtf8Columns)
{
    testutil::JobFixture f(firstAdditionRefused());
    const struct {
        const char *table, *column, *type;
    } utf8Columns[] = { { "cedentes", "nome", "varchar(40)" }, { "sacados", "nome", "varchar(60)" },
        { "sacados", "endereco", "varchar(60)" }, { "movimento_geral", "num_titulo", "varchar(15)" },
        { "movimento_geral", "sub_tip_titulo", "char(1)" }, { "operacoes_titulos", "uuid", "varchar(46)" } };
    for (const auto &c : utf8Columns)
        makeUtf8(
            *f.connection, QString::fromLatin1(c.table), QString::fromLatin1(c.column), QString::fromLatin1(c.type));
    const QString text = u"Łódź 中文 😀 €"_s;
    insertTwoAdditions(*f.rows, { text, text, text, u"😀"_s, text });
    f.host.saveJson = true;

    runCycle(f);

    const QList<testutil::JournalEntry> journal = f.sim->journal();
    const QList<nlohmann::ordered_json> added = documentsSentTo(journal, u"titles/add"_s);
    ASSERT_EQ(added.size(), 2);
    for (const auto &document : added) {
        EXPECT_EQ(jsonText(document["titles"][0]["buyer"]["official_name"]), text);
        EXPECT_EQ(jsonText(document["titles"][0]["our_number"]), text);
        EXPECT_EQ(jsonText(document["titles"][0]["title_type"]), u"😀"_s);
    }
    const QList<nlohmann::ordered_json> updates = documentsSentTo(journal, u"titles/update"_s);
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(jsonText(updates.first()["titles"][0]["uuid"]), text);

    const QString closestLatin1 = u"Lódz ?? ? ?"_s;
    const QList<testutil::FormFields> merchants = formsSentTo(journal, u"merchant"_s);
    ASSERT_FALSE(merchants.isEmpty());
    EXPECT_EQ(field(merchants.first(), u"official_name"_s), closestLatin1);

    const QByteArray inWindows1252 = "?\xF3"
                                     "d? ?? ? \x80";
    const QByteArray copy = copyIn(f, u"Json-10.txt"_s);
    const QList<testutil::JournalEntry> additionRequests = testutil::requestsTo(*f.sim, u"titles/add"_s);
    ASSERT_EQ(additionRequests.size(), 2);
    EXPECT_EQ(copy, windows1252(QString::fromUtf8(additionRequests.first().body)));
    EXPECT_TRUE(copy.contains(QByteArray("\"official_name\":\"" + inWindows1252 + "\""))) << copy.toStdString();
    EXPECT_TRUE(archiveOf(f, 2).contains(QByteArray(archiveTitlePrefix + inWindows1252 + " Data: 01/06/2024")));

    const qsizetype before = journal.size();
    registerAllBuyers(*f.ctx);
    const QList<testutil::FormFields> buyers = formsSentTo(f.sim->journal().mid(before), u"buyer"_s);
    ASSERT_EQ(buyers.size(), 1);
    EXPECT_EQ(field(buyers.first(), u"name"_s), closestLatin1);
    EXPECT_EQ(field(buyers.first(), u"address"_s), closestLatin1);
}

// A back office whose text columns have no character set, filled by another program in UTF-8: "ÁÍÏÐÝ Ação" in
// merchant 1's and buyer 1's names and in the operation title's identifier, "ÁÝ Ação" in the title numbers. Read
// as WIN1252 (the default of "DbCharset") the bytes Windows-1252 leaves undefined (81, 8D, 8F, 90, 9D) come
// through as the control characters of their own code.
namespace {

const QString writtenInUtf8 = u"ÁÍÏÐÝ Ação"_s;
const QString titleNumberInUtf8 = u"ÁÝ Ação"_s;
const QString readAsWindows1252 = u"Ã\u0081Ã\u008DÃ\u008FÃ\u0090Ã\u009D AÃ§Ã£o"_s;
const QString titleNumberAsWindows1252 = u"Ã\u0081Ã\u009D AÃ§Ã£o"_s;

void runCycleOnColumnsWithoutCharacterSet(testutil::JobFixture &f)
{
    {
        ConnectionSettings utf8Writer;
        utf8Writer.database = f.databasePath();
        utf8Writer.noneCharset = u"UTF8"_s;
        BackofficeConnection writer(utf8Writer);
        DemoDatabase rows(writer);
        insertTwoAdditions(rows, { writtenInUtf8, writtenInUtf8, titleNumberInUtf8, u"D"_s, writtenInUtf8 });
    }
    f.host.saveJson = true;
    runCycle(f);
}

testutil::JobFixtureOptions withoutCharacterSet()
{
    testutil::JobFixtureOptions options = firstAdditionRefused();
    options.database.charsetNone = true;
    return options;
}

} // namespace

TEST(BadInput, UndefinedWindows1252BytesFromAColumnWithoutCharacterSet)
{
    testutil::JobFixture f(withoutCharacterSet());
    runCycleOnColumnsWithoutCharacterSet(f);

    const QList<testutil::JournalEntry> journal = f.sim->journal();
    const QList<nlohmann::ordered_json> added = documentsSentTo(journal, u"titles/add"_s);
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(jsonText(added.first()["titles"][0]["buyer"]["official_name"]), readAsWindows1252);
    EXPECT_EQ(jsonText(added.first()["titles"][0]["our_number"]), titleNumberAsWindows1252);
    const QList<nlohmann::ordered_json> updates = documentsSentTo(journal, u"titles/update"_s);
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(jsonText(updates.first()["titles"][0]["uuid"]), readAsWindows1252);
    const QList<testutil::FormFields> merchants = formsSentTo(journal, u"merchant"_s);
    ASSERT_FALSE(merchants.isEmpty());
    EXPECT_EQ(field(merchants.first(), u"official_name"_s), readAsWindows1252);

    // The files are Windows-1252: "Ã", "§" and "£" are one byte each there (C3, A7, A3), not UTF-8's two.
    EXPECT_TRUE(copyIn(f, u"Json-10.txt"_s).contains("\"official_name\":\"\xC3"));
    EXPECT_TRUE(archiveOf(f, 2).contains(" A\xC3\xA7\xC3\xA3o Data: 01/06/2024 "));
}

// The five bytes Windows-1252 leaves unused read as the control characters of their number; the files written in
// Windows-1252 give them back as the same bytes, so the archive file and the failed-document copy keep what the
// back office holds.
TEST(BadInput, TheWindows1252FilesGiveBackTheBytesOfAColumnWithoutCharacterSet)
{
    testutil::JobFixture f(withoutCharacterSet());
    runCycleOnColumnsWithoutCharacterSet(f);

    EXPECT_TRUE(
        copyIn(f, u"Json-10.txt"_s).contains(QByteArray("\"official_name\":\"" + writtenInUtf8.toUtf8() + "\"")));
    EXPECT_TRUE(archiveOf(f, 2).contains(QByteArray(archiveTitlePrefix + titleNumberInUtf8.toUtf8() + " Data: ")));
}

// An operation that reached the back office with a status but no identifier: its status document goes with an
// empty "uuid", and the operation itself is marked done, so it is not reported again in every later cycle.
TEST(BadInput, ARejectedOperationWithoutIdentifierIsReportedOnceAndMarkedDone)
{
    testutil::JobFixture f;
    f.rows->insert(DemoOperation { 7, std::nullopt, u"R"_s, std::nullopt });

    runCycle(f);
    EXPECT_EQ(operationMark(*f.connection, 7), u"S"_s);
    runCycle(f);
    EXPECT_EQ(testutil::requestsTo(*f.sim, u"operations/set-status"_s).size(), 1);
    EXPECT_TRUE(f.host.log.contains(u"Total de Operações Sem Aditivos  : 0"_s));
}
