#include "api/RegionalSettings.h"

#include <QLocale>

namespace veltrano {

RegionalSettings RegionalSettings::fromSystem()
{
    const QLocale locale = QLocale::system();
    RegionalSettings settings;
    settings.decimalSeparator = locale.decimalPoint().isEmpty() ? QLatin1Char('.') : locale.decimalPoint().at(0);
    settings.thousandsSeparator = locale.groupSeparator().isEmpty() ? QLatin1Char(',') : locale.groupSeparator().at(0);
    // The date separator is the first character of the short date format that is not a field letter.
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    for (const QChar c : format) {
        if (!c.isLetter() && c != QLatin1Char('\'')) {
            settings.dateSeparator = c;
            break;
        }
    }
    return settings;
}

RegionalSettings RegionalSettings::brazilian()
{
    return {QLatin1Char(','), QLatin1Char('.'), QLatin1Char('/')};
}

RegionalSettings RegionalSettings::fullStop()
{
    return {QLatin1Char('.'), QLatin1Char(','), QLatin1Char('/')};
}

} // namespace veltrano
