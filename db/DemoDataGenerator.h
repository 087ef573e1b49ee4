#pragma once

#include <QDate>
#include <QString>

#include <random>

namespace veltrano {

class DemoDatabase;
struct DemoDatabaseOptions;

// Fills a fresh back-office database with plausible, deterministic rows: Brazilian names and places with
// accents, formatted CNPJ and CPF numbers with valid check digits, and the cases the program must tell apart —
// inactive merchants, merchants without a web e-mail or with one lacking "@", additions already sent (uuid and
// atualizado_web 'S') beside pending ones and inconsistent ones, titles open ('A') and settled, nulls where a
// column may be null, operations 'D', 'R' and of other statuses with their titles, most linked to sent
// additions by uuid and some to none.
class DemoDataGenerator {
public:
    DemoDataGenerator(quint32 seed, const QDate &baseDate);

    void fill(DemoDatabase &database, const DemoDatabaseOptions &options);

    // "12.345.678/0001-95" and "123.456.789-09" from the first 12 (CNPJ) or 9 (CPF) digits.
    static QString formatCnpj(const QString &firstTwelveDigits);
    static QString formatCpf(const QString &firstNineDigits);

private:
    int below(int bound); // 0 <= n < bound
    QString digits(int count);
    QString uuid();
    double amount(int minCents, int maxCents);

    std::mt19937 m_random;
    QDate m_baseDate;
};

} // namespace veltrano
