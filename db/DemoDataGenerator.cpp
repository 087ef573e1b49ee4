/*
 * Builds the demo rows in memory and hands them to DemoDatabase::insert in the order merchants,
 * buyers, titles, additions, then operations with their titles. One random stream, m_random,
 * supplies the drawn values, so the same seed, base date and options repeat the same rows, and
 * adding, dropping or moving a draw changes what follows it. Nulls and odd markers are mostly
 * chosen by the remainder of a row number instead, so they turn up at fixed codes whatever the
 * seed. Additions wait in a vector until their titles exist, because their amounts are summed from
 * them; sent additions later lend their uuid to operations.
 */
#include "db/DemoDataGenerator.h"

#include "db/DemoDatabase.h"

#include <QStringList>

#include <array>
#include <cmath>
#include <vector>

namespace veltrano {

namespace {

const std::array<const char *, 10> companyKinds { "Comércio", "Indústria", "Distribuidora", "Transportes", "Confecções",
    "Metalúrgica", "Panificadora", "Farmácia", "Construtora", "Papelaria" };
const std::array<const char *, 12> companyNames { "São João", "Conceição", "Santa Luzia", "Irmãos Araújo", "Paraná",
    "Boa Esperança", "Três Corações", "Açaí do Norte", "Vitória", "União", "São Sebastião", "Guimarães & Cia" };
const std::array<const char *, 4> companySuffixes { "Ltda", "ME", "EIRELI", "S.A." };
const std::array<const char *, 15> firstNames { "João", "José", "Maria", "Conceição", "Antônio", "Luíza", "Fernanda",
    "Sebastião", "Inês", "Márcio", "Cláudia", "Raimundo", "Ângela", "Vinícius", "Jéssica" };
const std::array<const char *, 12> lastNames { "da Silva", "Gonçalves", "Araújo", "Simões", "Brandão", "Magalhães",
    "da Conceição", "Assunção", "Guimarães", "Lopes", "Peçanha", "Falcão" };
struct City {
    const char *name;
    const char *state;
    const char *cepPrefix;
};
const std::array<City, 12> cities { { { "São Paulo", "SP", "01" }, { "Florianópolis", "SC", "88" },
    { "Goiânia", "GO", "74" }, { "Belém", "PA", "66" }, { "São Luís", "MA", "65" }, { "Maringá", "PR", "87" },
    { "Ribeirão Preto", "SP", "14" }, { "Vitória", "ES", "29" }, { "Cuiabá", "MT", "78" }, { "Jundiaí", "SP", "13" },
    { "Niterói", "RJ", "24" }, { "Uberlândia", "MG", "38" } } };
const std::array<const char *, 8> districts { "Centro", "Jardim América", "Vila Conceição", "São Cristóvão",
    "Santa Efigênia", "Boa Viagem", "Água Verde", "Petrópolis" };
const std::array<const char *, 8> streets { "Rua São Bento", "Avenida Paulista", "Rua da Conceição", "Travessa Açaí",
    "Rua Marechal Floriano", "Avenida Brasil", "Rua Dom Pedro II", "Alameda Santos" };
const std::array<const char *, 4> mailDomains { "gmail.com", "uol.com.br", "terra.com.br", "empresa.com.br" };

// The index wraps, so callers can pass a draw from 0 to 99 whatever the length of the list: with
// 12 entries, 99 gives 99 % 12 = 3. It must not be negative, because the cast to std::size_t would
// turn it into a huge number.
template <std::size_t N> QString pick(const std::array<const char *, N> &list, int index)
{
    return QString::fromUtf8(list[std::size_t(index) % N]);
}

// Multiplies each digit by the weight at the same place and reduces the sum modulo 11, so `digits`
// needs at least as many characters as there are weights. CPF example, 123456789: the sum is 210,
// 2100 % 11 = 10, and 10 becomes 0.
int checkDigit(const QString &digits, const std::vector<int> &weights, bool cpf)
{
    int sum = 0;
    for (std::size_t i = 0; i < weights.size(); ++i)
        sum += digits.at(qsizetype(i)).digitValue() * weights[i];
    if (cpf) {
        const int d = (sum * 10) % 11;
        return d == 10 ? 0 : d;
    }
    // CNPJ example, 123456780001: the sum is 222, 222 % 11 = 2, so the digit is 11 - 2 = 9.
    // Remainders 0 and 1 would give 11 and 10, which are not single digits, so both become 0.
    const int r = sum % 11;
    return r < 2 ? 0 : 11 - r;
}

// Rounds an amount to whole cents, halves away from zero: 71.3031 becomes 71.30.
double cents(double value)
{
    return std::round(value * 100.0) / 100.0;
}

// UTC keeps the time as given whatever the machine's time zone; a local time could fall into an
// hour skipped by daylight saving.
QDateTime at(const QDate &date, int hour, int minute)
{
    return QDateTime(date, QTime(hour, minute), Qt::UTC);
}

} // namespace

// The dates in the rows are counted from the given base date, not from today, so a later run can
// repeat them.
DemoDataGenerator::DemoDataGenerator(quint32 seed, const QDate &baseDate)
    : m_random(seed)
    , m_baseDate(baseDate)
{
}

// Takes the remainder of the raw mt19937 output, which the C++ standard fixes, whereas
// std::uniform_int_distribution may map it differently in each library. Low numbers come up very
// slightly more often. A bound of 1 or less returns 0 without consuming a draw.
int DemoDataGenerator::below(int bound)
{
    return bound <= 1 ? 0 : int(m_random() % quint32(bound));
}

// Returns text rather than a number, so leading zeros survive.
QString DemoDataGenerator::digits(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QChar(u'0' + below(10));
    return text;
}

QString DemoDataGenerator::uuid()
{
    static const char hex[] = "0123456789abcdef";
    QString text;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20)
            text += QLatin1Char('-');
        // Drawn even at position 12, where 4 replaces it, so a uuid consumes 32 draws.
        int nibble = below(16);
        if (i == 12)
            nibble = 4; // version 4
        // The variant digit: the low two bits are kept and 8 is added, giving 8, 9, a or b. A
        // drawn 14 gives 8 + 2 = 10, an 'a'.
        if (i == 16)
            nibble = 8 + (nibble & 3);
        text += QLatin1Char(hex[nibble]);
    }
    return text;
}

// Draws whole cents with both bounds included: amount(15000, 2500000) gives 150.00 to 25000.00.
// The count of possible values has to fit an int.
double DemoDataGenerator::amount(int minCents, int maxCents)
{
    return (minCents + below(maxCents - minCents + 1)) / 100.0;
}

// The second check digit is computed over 13 digits, the first check digit among them, so the two
// steps cannot be swapped. For 123456780001 the first is 9; the second sum is 237, 237 % 11 = 6,
// which gives 5.
QString DemoDataGenerator::formatCnpj(const QString &first12)
{
    QString d = first12;
    d += QString::number(checkDigit(d, { 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2 }, false));
    d += QString::number(checkDigit(d, { 6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2 }, false));
    return d.left(2) + QLatin1Char('.') + d.mid(2, 3) + QLatin1Char('.') + d.mid(5, 3) + QLatin1Char('/') + d.mid(8, 4)
        + QLatin1Char('-') + d.mid(12, 2);
}

// Works like formatCnpj, with the CPF weights. For 123456789 the first digit is 0; the sum over
// the ten digits is then 255, and 2550 % 11 = 9.
QString DemoDataGenerator::formatCpf(const QString &first9)
{
    QString d = first9;
    d += QString::number(checkDigit(d, { 10, 9, 8, 7, 6, 5, 4, 3, 2 }, true));
    d += QString::number(checkDigit(d, { 11, 10, 9, 8, 7, 6, 5, 4, 3, 2 }, true));
    return d.left(3) + QLatin1Char('.') + d.mid(3, 3) + QLatin1Char('.') + d.mid(6, 3) + QLatin1Char('-') + d.mid(9, 2);
}

// Codes and ids start from the same fixed numbers at each call, so a second call on the same
// database would repeat them.
void DemoDataGenerator::fill(DemoDatabase &database, const DemoDatabaseOptions &options)
{
    // Merchants: every 9th inactive, every 7th without a web e-mail, every 11th with one lacking "@",
    // every 6th a person (a CPF in CGC), every 5th never renewed.
    for (int codigo = 1; codigo <= options.merchants; ++codigo) {
        DemoMerchant m;
        m.codigo = codigo;
        m.statusCedente = codigo % 9 == 4 ? QStringLiteral("I") : QStringLiteral("A");
        const bool person = codigo % 6 == 0;
        if (person) {
            m.nome = pick(firstNames, below(100)) + QLatin1Char(' ') + pick(lastNames, below(100));
            m.cgc = formatCpf(digits(9));
        } else {
            const QString name = pick(companyKinds, below(100)) + QLatin1Char(' ') + pick(companyNames, below(100))
                + QLatin1Char(' ') + pick(companySuffixes, below(100));
            // The longest name these lists can form has 36 characters, so the cut takes effect
            // only once longer entries are added.
            m.nome = name.left(40);
            m.cgc = formatCnpj(digits(8) + QStringLiteral("0001"));
        }
        // The null case is tested first and wins where both apply: code 38 has 38 % 7 = 3 and 38 %
        // 11 = 5, and gets a null e-mail. A web password is set only beside a full address, in the
        // last branch.
        if (codigo % 7 == 3) {
            m.emailweb = std::nullopt;
        } else if (codigo % 11 == 5) {
            m.emailweb = QStringLiteral("financeiro.cedente%1").arg(codigo);
        } else {
            m.emailweb = QStringLiteral("financeiro%1@%2").arg(codigo).arg(pick(mailDomains, below(100)));
            m.senhaweb = QStringLiteral("Ced%1#%2").arg(codigo).arg(digits(4));
        }
        if (codigo % 5 != 2)
            m.dataRenovacao = at(m_baseDate.addDays(-below(700)), 0, 0);
        const City &city = cities[std::size_t(below(int(cities.size())))];
        // The first two digits come from the city's entry and the other six are drawn, e.g.
        // 88123-456 for Florianópolis.
        m.cep = QString::fromLatin1(city.cepPrefix) + digits(3) + QLatin1Char('-') + digits(3);
        m.endereco = pick(streets, below(100));
        m.numero = QString::number(1 + below(3000));
        if (codigo % 3 == 1)
            m.complementocob = QStringLiteral("Sala %1").arg(1 + below(40));
        m.bairro = pick(districts, below(100));
        m.cidade = QString::fromUtf8(city.name);
        m.estado = QString::fromLatin1(city.state);
        // Kept as text, from 5000.00 to 500000.00; QString::number ignores the locale, so the
        // decimal sign is a point.
        m.limiteCredito = QString::number(amount(500000, 50000000), 'f', 2);
        database.insert(m);
    }

    // Buyers: companies (CGC) and persons (cpf); every 10th has both, every 13th an empty CGC beside its cpf,
    // every 6th no registration date, every 8th no e-mail.
    for (int codigo = 1; codigo <= options.buyers; ++codigo) {
        DemoBuyer b;
        b.codigo = codigo;
        const bool person = codigo % 3 == 0;
        if (person) {
            b.nome = pick(firstNames, below(100)) + QLatin1Char(' ') + pick(lastNames, below(100)) + QLatin1Char(' ')
                + pick(lastNames, below(100));
            b.cpf = formatCpf(digits(9));
        } else {
            b.nome = pick(companyKinds, below(100)) + QLatin1Char(' ') + pick(companyNames, below(100))
                + QLatin1Char(' ') + pick(companySuffixes, below(100));
            b.cgc = formatCnpj(digits(8) + QStringLiteral("0001"));
        }
        // This step and the next override the choice made above, and their order matters: code 97
        // matches both (97 % 10 = 7, 97 % 13 = 6) and ends with an empty CGC beside a CPF.
        if (codigo % 10 == 7) {
            b.cgc = formatCnpj(digits(8) + QStringLiteral("0001"));
            b.cpf = formatCpf(digits(9));
        }
        if (codigo % 13 == 6) {
            b.cgc = QString();
            b.cpf = formatCpf(digits(9));
        }
        if (codigo % 8 != 5)
            b.email = QStringLiteral("contato.sacado%1@%2").arg(codigo).arg(pick(mailDomains, below(100)));
        if (codigo % 6 != 1)
            b.dataCadastro = at(m_baseDate.addDays(-30 - below(1500)), 9 + below(9), below(60));
        const City &city = cities[std::size_t(below(int(cities.size())))];
        b.cep = QString::fromLatin1(city.cepPrefix) + digits(3) + QLatin1Char('-') + digits(3);
        b.endereco = pick(streets, below(100)) + QStringLiteral(", ") + QString::number(1 + below(3000));
        b.bairro = pick(districts, below(100));
        b.cidade = QString::fromUtf8(city.name);
        b.estado = QString::fromLatin1(city.state);
        database.insert(b);
    }

    // Additions, grouped in batches of one to three; three in ten already sent, the others pending, with one
    // in ten marked 'S' without a uuid and one in ten holding a uuid with 'N' (neither is pending).
    struct AdditionKey {
        // The row is held back until its titles are drawn. The two vectors run in parallel, one
        // entry per title, and feed the amounts computed further down.
        DemoAddition row;
        std::vector<double> titleValues;
        std::vector<int> titleTerms;
    };
    std::vector<AdditionKey> additions;
    int bordero = 5000;
    int inBatch = 0;
    int batchSize = 0;
    for (int i = 0; i < options.additions; ++i) {
        // Both counters start at 0, so the first pass opens batch 5001. The aditivo number
        // restarts at 1 in each batch, so only the pair identifies an addition: batches of two and
        // three give 5001/1, 5001/2, 5002/1, 5002/2, 5002/3.
        if (inBatch == batchSize) {
            ++bordero;
            inBatch = 0;
            batchSize = 1 + below(3);
        }
        ++inBatch;
        DemoAddition a;
        a.codBordero = bordero;
        a.aditivo = inBatch;
        a.codigoCedente = options.merchants > 0 ? 1 + below(options.merchants) : 1;
        a.area = below(4) == 0 ? 2 : 1;
        const QDate day = m_baseDate.addDays(-below(60));
        a.data = at(day, 8 + below(10), below(60));
        a.taxDocument = QString::number(a.codigoCedente);
        a.dueDate = day.addDays(30 + below(60));
        // The position decides the state: 0 to 2 are sent, 3 is pending with an explicit 'N', 4
        // and 5 are the inconsistent pairs, and 6 to 9 leave both fields untouched.
        switch (i % 10) {
        case 0:
        case 1:
        case 2:
            a.uuid = uuid();
            a.atualizadoWeb = QStringLiteral("S");
            break;
        case 3:
            a.atualizadoWeb = QStringLiteral("N");
            break;
        case 4:
            a.atualizadoWeb = QStringLiteral("S");
            break;
        case 5:
            a.uuid = uuid();
            a.atualizadoWeb = QStringLiteral("N");
            break;
        default:
            break;
        }
        additions.push_back({ a, {}, {} });
    }

    // Titles, spread evenly over the additions in order.
    int titleId = 0;
    const int additionCount = int(additions.size());
    // Without additions the loop does not run, so the divisions by additionCount never see zero
    // and no titles are made.
    for (int k = 0; k < additionCount && options.titles > 0; ++k) {
        AdditionKey &addition = additions[std::size_t(k)];
        // The remainder goes to the first additions: 10 titles over 4 additions give 3, 3, 2, 2.
        // With fewer titles than additions, the last ones get none.
        const int count = options.titles / additionCount + (k < options.titles % additionCount ? 1 : 0);
        // A uuid alone counts as sent here, so additions with a uuid and 'N' get these odds too;
        // the operations below also ask for 'S'.
        const bool sent = addition.row.uuid.has_value();
        for (int n = 0; n < count; ++n) {
            DemoTitle t;
            t.idMovimento = ++titleId;
            t.noBordero = addition.row.codBordero;
            t.noAditivo = addition.row.aditivo;
            t.codigoCedente = addition.row.codigoCedente;
            t.area = addition.row.area;
            t.sacados = options.buyers > 0 ? 1 + below(options.buyers) : 1;
            t.numTitulo = QStringLiteral("NF%1-%2").arg(digits(6)).arg(n + 1);
            t.subTipTitulo = below(5) == 0 ? QStringLiteral("C") : QStringLiteral("D");
            const int statusRoll = below(10);
            // Chances out of ten: with a uuid 4 'A', 5 'P', 1 'B'; without one 7 'A', 2 'P', 1
            // 'B'.
            t.status = statusRoll < (sent ? 4 : 7) ? QStringLiteral("A")
                : statusRoll < 9                   ? QStringLiteral("P")
                                                   : QStringLiteral("B");
            const double value = amount(15000, 2500000);
            t.valorTitulo = value;
            // An open title owes its full value, another one nothing; ids 4, 13, 22 and so on
            // leave the balance unset.
            if (titleId % 9 != 4)
                t.saldo = *t.status == QStringLiteral("A") ? value : 0.0;
            t.dataEntrada = addition.row.data;
            const int term = 15 + below(106);
            // Ids 8, 25, 42 and so on get no due date, but their term of 15 to 120 days is still
            // recorded below and counts in the addition's average.
            if (titleId % 17 != 8)
                t.dataVencimento = at(addition.row.data->date().addDays(term), 0, 0);
            // A percentage as text, from 1.5000 to 4.9900: a draw of 100 gives 250 / 10000 * 100 =
            // 2.5000.
            t.taxaJuros = QString::number((150 + below(350)) / 10000.0 * 100.0, 'f', 4);
            addition.titleValues.push_back(value);
            addition.titleTerms.push_back(term);
            database.insert(t);
        }
    }

    // Amounts of each addition from its titles.
    for (AdditionKey &addition : additions) {
        // Example: titles of 1000.00 for 30 days and 3000.00 for 60 days give a total of 4000.00,
        // discount 124.00, IOF 15.20, ad valorem 20.00, expense 15.00 and ISS 1.00, so the net is
        // 3824.80. The average term is 210000 / 4000 = 52.5, rounded to 53.
        double total = 0;
        double weightedTerm = 0;
        for (std::size_t n = 0; n < addition.titleValues.size(); ++n) {
            total += addition.titleValues[n];
            weightedTerm += addition.titleValues[n] * addition.titleTerms[n];
        }
        DemoAddition &a = addition.row;
        a.valorReal = cents(total);
        a.valorDesconto = cents(total * 0.031);
        a.valorIof = cents(total * 0.0038);
        a.valorCpmf = 0.0;
        a.advalorem = cents(total * 0.005);
        a.despesa = total > 0 ? 15.0 : 0.0;
        a.valorIss = cents(*a.advalorem * 0.05);
        // Subtracts the amounts already rounded to cents, so the net agrees with the stored
        // figures.
        a.liquido = cents(total - *a.valorDesconto - *a.valorIof - *a.advalorem - *a.despesa - *a.valorIss);
        // An addition without titles has a total of 0, which must not become the divisor.
        a.prazoMedio = total > 0 ? std::round(weightedTerm / total) : 0.0;
        database.insert(a);
    }

    // Operations: most on sent additions (same uuid), one in six on none; status 'D' three in five, 'R' one in
    // five, 'E' (another status) the rest; one in seven already done. Each with its titles.
    std::vector<const AdditionKey *> sentAdditions;
    // The pointers stay valid because `additions` no longer grows from here on.
    for (const AdditionKey &a : additions) {
        if (a.row.uuid && a.row.atualizadoWeb == QStringLiteral("S"))
            sentAdditions.push_back(&a);
    }
    int operationTitleId = 0;
    std::size_t nextSent = 0;
    for (int id = 1; id <= options.operations; ++id) {
        DemoOperation o;
        o.id = id;
        const AdditionKey *linked = nullptr;
        // A sent addition is linked at most once: ids 1 to 4 take the first four, 5 takes none, 6
        // takes the fifth. When they run out, the remaining operations get a uuid of their own.
        if (id % 6 != 5 && nextSent < sentAdditions.size())
            linked = sentAdditions[nextSent++];
        o.uuid = linked ? *linked->row.uuid : uuid();
        const int kind = id % 5;
        o.status = kind <= 2 ? QStringLiteral("D") : kind == 3 ? QStringLiteral("R") : QStringLiteral("E");
        if (id % 7 == 6)
            o.atualizado = QStringLiteral("S");
        database.insert(o);

        // A linked operation gets as many titles as its addition, held between 1 and 5, so an
        // addition without titles still yields one; the others get 1 to 3.
        const int titles = linked ? std::max<int>(1, std::min<int>(5, int(linked->titleValues.size()))) : 1 + below(3);
        static const std::array<const char *, 4> titleStatuses { "P", "A", "P", "R" };
        for (int n = 0; n < titles; ++n) {
            DemoOperationTitle t;
            t.id = ++operationTitleId;
            t.operationsId = id;
            t.uuid = uuid();
            // The index wraps over the four entries, so n = 3 gives 'R' or, through index 4, 'P'.
            // 'R' sits at index 3 and cannot appear before the third title.
            t.status = pick(titleStatuses, n + below(2));
            database.insert(t);
        }
    }
}

} // namespace veltrano
