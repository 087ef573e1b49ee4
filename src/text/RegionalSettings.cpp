#include "text/RegionalSettings.h"

#include <QLocale>

namespace veltrano {

RegionalSettings RegionalSettings::fromLocale(const QLocale &locale)
{
    RegionalSettings settings;
    settings.localeName = locale.name();
    settings.decimalSeparator = locale.decimalPoint().isEmpty() ? QLatin1Char('.') : locale.decimalPoint().at(0);
    settings.thousandsSeparator = locale.groupSeparator().isEmpty() ? QLatin1Char(',') : locale.groupSeparator().at(0);
    // A blank would make "05 03 2024", which no one reads as a date form.
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    for (const QChar c : format) {
        if (!c.isLetter() && c != QLatin1Char('\'') && !c.isSpace()) {
            settings.dateSeparator = c;
            break;
        }
    }
    return settings;
}

RegionalSettings RegionalSettings::fromSystem()
{
    return fromLocale(QLocale::system());
}

std::optional<RegionalSettings> RegionalSettings::forName(const QString &name)
{
    if (name.isEmpty())
        return fromSystem();
    const QLocale locale(name);
    // QLocale makes the closest locale of any name ("pt_XX" gives pt_BR, a word gives C): the name must be the
    // locale's own, or its language alone ("pt"), codeset and modifier aside ("pt_BR.UTF-8").
    QString given = name.section(u'.', 0, 0).section(u'@', 0, 0);
    given.replace(u'-', u'_');
    const bool known = given.compare(locale.name(), Qt::CaseInsensitive) == 0
        || given.compare(locale.name().section(u'_', 0, 0), Qt::CaseInsensitive) == 0
        || (locale.language() == QLocale::C && given == QLatin1String("POSIX"));
    if (!known)
        return std::nullopt;
    RegionalSettings settings = fromLocale(locale);
    settings.pinned = true;
    return settings;
}

RegionalSettings RegionalSettings::brazilian()
{
    return { QLatin1Char(','), QLatin1Char('.'), QLatin1Char('/'), QString(), false };
}

RegionalSettings RegionalSettings::fullStop()
{
    return { QLatin1Char('.'), QLatin1Char(','), QLatin1Char('/'), QString(), false };
}

QString RegionalSettings::description() const
{
    return QStringLiteral("%1 (%2): decimal \"%3\", milhar \"%4\", data \"%5\"")
        .arg(localeName, pinned ? QStringLiteral("chave \"Regional\"") : QStringLiteral("do sistema"))
        .arg(decimalSeparator)
        .arg(thousandsSeparator)
        .arg(dateSeparator);
}

} // namespace veltrano
