/*
 * Fills a new database with generated merchants, buyers, additions and titles in the numbers a
 * shape asks for. The values come from one seeded generator, so the order of the draws is part of
 * the result: adding, removing or moving one shifts the values drawn after it. Merchants and
 * buyers are numbered from 1 without gaps, which lets additions and titles refer to them by
 * drawing a number up to their count. The titles of an addition are inserted before the addition
 * itself, whose amounts are summed from them.
 */
#include "BenchDatabase.h"

#include "backoffice/BackofficeConnection.h"
#include "db/DemoDataGenerator.h"
#include "db/DemoDatabase.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace veltrano::bench {

namespace {

const std::array<const char *, 8> companyKinds { "Comércio", "Indústria", "Distribuidora", "Transportes", "Confecções",
    "Metalúrgica", "Farmácia", "Papelaria" };
const std::array<const char *, 8> companyNames { "São João", "Conceição", "Irmãos Araújo", "Boa Esperança",
    "Três Corações", "Açaí do Norte", "União", "Guimarães & Cia" };
const std::array<const char *, 8> firstNames { "João", "Maria", "Antônio", "Luíza", "Sebastião", "Inês", "Márcio",
    "Ângela" };
const std::array<const char *, 8> lastNames { "da Silva", "Gonçalves", "Araújo", "Simões", "Brandão", "Magalhães",
    "Assunção", "Falcão" };
const std::array<const char *, 6> cities { "São Paulo", "Florianópolis", "Goiânia", "Belém", "Maringá", "Niterói" };
// Runs parallel to cities: one index picks both, so index 3 gives Belém and PA. The two lists must
// keep the same length and order.
const std::array<const char *, 6> states { "SP", "SC", "GO", "PA", "PR", "RJ" };
const std::array<const char *, 4> districts { "Centro", "Jardim América", "Vila Conceição", "Água Verde" };
const std::array<const char *, 4> streets { "Rua São Bento", "Avenida Paulista", "Travessa Açaí", "Rua Dom Pedro II" };

// A fixed day instead of today's, so that dates do not change from one run to the next.
const QDate baseDate(2024, 6, 28);

// Deterministic values for the rows.
class RowValues {
public:
    // Gives 0 to bound - 1. A bound of 1 or less gives 0 without drawing, so the sequence does not
    // advance. The plain remainder is the same with every standard library, which the results of
    // std::uniform_int_distribution are not.
    int below(int bound) { return bound <= 1 ? 0 : int(m_random() % quint32(bound)); }

    template <std::size_t N> QString pick(const std::array<const char *, N> &list)
    {
        return QString::fromUtf8(list[std::size_t(below(int(N)))]);
    }

    // Built digit by digit as text, so leading zeros stay and the length is exactly count.
    QString digits(int count)
    {
        QString text;
        for (int i = 0; i < count; ++i)
            text += QChar(u'0' + below(10));
        return text;
    }

    // Both ends are included, hence the + 1: amount(15000, 2500000) gives 150.00 to 25000.00 in
    // whole cents.
    double amount(int minCents, int maxCents) { return (minCents + below(maxCents - minCents + 1)) / 100.0; }

    QString companyName()
    {
        return pick(companyKinds) + QLatin1Char(' ') + pick(companyNames) + QStringLiteral(" Ltda");
    }
    QString personName() { return pick(firstNames) + QLatin1Char(' ') + pick(lastNames); }
    QString cnpj() { return DemoDataGenerator::formatCnpj(digits(8) + QStringLiteral("0001")); }
    QString cpf() { return DemoDataGenerator::formatCpf(digits(9)); }
    QString cep() { return digits(5) + QLatin1Char('-') + digits(3); }

private:
    // The fixed seed starts each RowValues at the same point of the same sequence.
    std::mt19937 m_random { 20240628 };
};

QDateTime at(const QDate &date, int hour, int minute)
{
    return QDateTime(date, QTime(hour, minute), Qt::UTC);
}

// Rounds to two decimals, halves away from zero: 4.691328 becomes 4.69.
double cents(double value)
{
    return std::round(value * 100.0) / 100.0;
}

} // namespace

BenchDatabaseShape BenchDatabaseShape::forAdditions(int additions)
{
    BenchDatabaseShape shape;
    shape.additions = additions;
    // 50 additions still get 10 merchants and 100 buyers; 10000 get 1000 merchants and 10000
    // buyers.
    shape.merchants = std::max(10, additions / 10);
    shape.buyers = std::max(100, additions);
    return shape;
}

void createBenchDatabase(const QString &path, const BenchDatabaseShape &shape)
{
    DemoDatabaseOptions options; // the schema only: the rows are written below
    options.replaceExisting = true;
    DemoDatabase::create(path, options);

    ConnectionSettings settings;
    settings.database = path;
    BackofficeConnection connection(settings);
    DemoDatabase rows(connection);
    RowValues v;

    for (int codigo = 1; codigo <= shape.merchants; ++codigo) {
        DemoMerchant m;
        m.codigo = codigo;
        // Codes 6, 12, 18 and so on are persons. Their CPF goes into cgc, the same field that
        // holds a company's CNPJ.
        const bool person = codigo % 6 == 0;
        m.nome = person ? v.personName() : v.companyName();
        m.cgc = person ? v.cpf() : v.cnpj();
        m.emailweb = QStringLiteral("financeiro%1@empresa.com.br").arg(codigo);
        m.senhaweb = QStringLiteral("Ced%1#%2").arg(codigo).arg(v.digits(4));
        m.dataRenovacao = at(baseDate.addDays(-v.below(700)), 0, 0);
        // Drawn once and kept, because the city and the state below must come from the same index.
        const int city = v.below(int(cities.size()));
        m.cep = v.cep();
        m.endereco = v.pick(streets);
        m.numero = QString::number(1 + v.below(3000));
        if (codigo % 3 == 1)
            m.complementocob = QStringLiteral("Sala %1").arg(1 + v.below(40));
        m.bairro = v.pick(districts);
        m.cidade = QString::fromUtf8(cities[std::size_t(city)]);
        m.estado = QString::fromLatin1(states[std::size_t(city)]);
        // Stored as text with two decimals, from 5000.00 to 500000.00.
        m.limiteCredito = QString::number(v.amount(500000, 50000000), 'f', 2);
        rows.insert(m);
    }

    for (int codigo = 1; codigo <= shape.buyers; ++codigo) {
        DemoBuyer b;
        b.codigo = codigo;
        const bool person = codigo % 3 == 0;
        b.nome = person ? v.personName() + QLatin1Char(' ') + v.pick(lastNames) : v.companyName();
        // Unlike a merchant, a buyer has a field for each kind of document; just one is filled and
        // the other stays as constructed.
        if (person)
            b.cpf = v.cpf();
        else
            b.cgc = v.cnpj();
        // Buyers 5, 13, 21 and so on get no e-mail, so the data also holds buyers without one.
        if (codigo % 8 != 5)
            b.email = QStringLiteral("contato.sacado%1@empresa.com.br").arg(codigo);
        b.dataCadastro = at(baseDate.addDays(-30 - v.below(1500)), 9 + v.below(9), v.below(60));
        const int city = v.below(int(cities.size()));
        b.cep = v.cep();
        b.endereco = v.pick(streets) + QStringLiteral(", ") + QString::number(1 + v.below(3000));
        b.bairro = v.pick(districts);
        b.cidade = QString::fromUtf8(cities[std::size_t(city)]);
        b.estado = QString::fromLatin1(states[std::size_t(city)]);
        rows.insert(b);
    }

    // Additions in batches (borderôs) of one to three, each with its titles; the amounts of an addition are
    // made from its titles. One in five is marked 'N' (sent back for another try), the rest have no mark yet.
    int bordero = 7000;
    // Both counters start at 0 and so are equal, which makes the first pass open batch 7001.
    int inBatch = 0;
    int batchSize = 0;
    int titleId = 0;
    for (int i = 0; i < shape.additions; ++i) {
        // The batch is full, so the next one begins. With a size of 2, the additions are 7001/1
        // and 7001/2, then 7002/1.
        if (inBatch == batchSize) {
            ++bordero;
            inBatch = 0;
            batchSize = 1 + v.below(3);
        }
        ++inBatch;
        DemoAddition a;
        a.codBordero = bordero;
        a.aditivo = inBatch;
        a.codigoCedente = 1 + v.below(shape.merchants);
        a.area = v.below(4) == 0 ? 2 : 1;
        const QDate day = baseDate.addDays(-v.below(60));
        a.data = at(day, 8 + v.below(10), v.below(60));
        a.taxDocument = QString::number(a.codigoCedente);
        a.dueDate = day.addDays(30 + v.below(60));
        // Marks the additions with i = 3, 8, 13 and so on.
        if (i % 5 == 3)
            a.atualizadoWeb = QStringLiteral("N");

        double total = 0;
        double weightedTerm = 0;
        for (int n = 0; n < shape.titlesPerAddition; ++n) {
            DemoTitle t;
            // Runs on across all additions, so no two titles share a number.
            t.idMovimento = ++titleId;
            t.noBordero = a.codBordero;
            t.noAditivo = a.aditivo;
            t.codigoCedente = a.codigoCedente;
            t.area = a.area;
            t.sacados = 1 + v.below(shape.buyers);
            t.numTitulo = QStringLiteral("NF%1-%2").arg(v.digits(6)).arg(n + 1);
            t.subTipTitulo = v.below(5) == 0 ? QStringLiteral("C") : QStringLiteral("D");
            t.status = v.below(10) < 8 ? QStringLiteral("A") : QStringLiteral("P");
            const double value = v.amount(15000, 2500000);
            t.valorTitulo = value;
            // A title with status "P" has nothing left to pay; an "A" title still owes its full
            // value.
            t.saldo = *t.status == QLatin1String("A") ? value : 0.0;
            t.dataEntrada = a.data;
            // 15 to 120 days, kept in a variable because the weighted term below needs it too.
            const int term = 15 + v.below(106);
            t.dataVencimento = at(day.addDays(term), 0, 0);
            t.taxaJuros = QString::number((150 + v.below(350)) / 100.0, 'f', 4);
            rows.insert(t);
            total += value;
            weightedTerm += value * term;
        }
        a.valorReal = cents(total);
        a.valorDesconto = cents(total * 0.031);
        a.valorIof = cents(total * 0.0038);
        a.valorCpmf = 0.0;
        a.advalorem = cents(total * 0.005);
        a.despesa = 15.0;
        // Taken from the advalorem already rounded to cents, not from the raw product.
        a.valorIss = cents(*a.advalorem * 0.05);
        // Subtracts the rounded deductions, so the stored parts add up to the cent: a total of
        // 1000.00 less 31.00, 3.80, 5.00, 15.00 and 0.25 leaves 944.95.
        a.liquido = cents(total - *a.valorDesconto - *a.valorIof - *a.advalorem - *a.despesa - *a.valorIss);
        // The average term weighted by value: 100.00 at 30 days and 300.00 at 60 days give 21000 /
        // 400 = 52.5, rounded to 53. The test avoids dividing by zero when an addition has no
        // titles.
        a.prazoMedio = total > 0 ? std::round(weightedTerm / total) : 0.0;
        rows.insert(a);
    }
}

} // namespace veltrano::bench
