#pragma once

#include <QChar>
#include <QString>

#include <optional>

class QLocale;

namespace veltrano {

// The regional forms of numbers and dates: the system locale's, or a locale the installation pins ("Regional").
// Tests pick one.
struct RegionalSettings {
    QChar decimalSeparator = QLatin1Char('.');
    QChar thousandsSeparator = QLatin1Char(',');
    QChar dateSeparator = QLatin1Char('/');
    QString localeName; // "pt_BR", "C", ...; empty for the forms a test made up
    bool pinned = false; // named by the installation rather than taken from the system

    // The separators of a locale. The date separator is the first character of its short date format that is
    // neither a field letter, a quotation mark nor a blank; "/" when there is none (the C locale's "d MMM yyyy").
    static RegionalSettings fromLocale(const QLocale &locale);
    // The separators of the system locale (LC_NUMERIC / LC_TIME through QLocale::system()).
    static RegionalSettings fromSystem();
    // The named locale's ("pt_BR", "pt_BR.UTF-8", "pt"), or the system's when the name is empty; nothing for a
    // name that no locale has.
    static std::optional<RegionalSettings> forName(const QString &name);
    // Brazilian Portuguese: "," decimals, "." thousands, "/" dates.
    static RegionalSettings brazilian();
    // A full-stop locale: "." decimals, "," thousands, "/" dates.
    static RegionalSettings fullStop();

    // For the log's start record and --status: `pt_BR (chave "Regional"): decimal ",", milhar ".", data "/"`.
    QString description() const;
};

} // namespace veltrano
