#pragma once

#include <QChar>

namespace veltrano {

// The workstation's separators for numbers and dates. The program never sets them; tests pick one.
struct RegionalSettings {
    QChar decimalSeparator = QLatin1Char('.');
    QChar thousandsSeparator = QLatin1Char(',');
    QChar dateSeparator = QLatin1Char('/');

    // The separators of the system locale (LC_NUMERIC / LC_TIME through QLocale::system()).
    static RegionalSettings fromSystem();
    // Brazilian Portuguese: "," decimals, "." thousands, "/" dates.
    static RegionalSettings brazilian();
    // A full-stop locale: "." decimals, "," thousands, "/" dates.
    static RegionalSettings fullStop();
};

} // namespace veltrano
