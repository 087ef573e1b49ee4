/*
 * Scans SQL text once from left to right, replacing named parameters with "?" and collecting their
 * names. Each step either copies a stretch unchanged (a quoted part, a comment or a single
 * character) or consumes one name, which is why a colon inside a literal or comment is not taken
 * for a parameter.
 */
#include "backoffice/NamedParameterSql.h"

namespace veltrano {

namespace {

bool isNameStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isNamePart(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Index just past a literal or quoted identifier that starts at `start` with `quote`; a doubled quote inside
// stands for the quote itself. An unclosed one runs to the end of the text.
qsizetype skipQuoted(const QString &text, qsizetype start, QChar quote)
{
    qsizetype i = start + 1;
    while (i < text.size()) {
        if (text.at(i) == quote) {
            if (i + 1 < text.size() && text.at(i + 1) == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return text.size();
}

} // namespace

// "a = :Id or b = :id" becomes "a = ? or b = ?" with the place names ID and ID, and one distinct
// name. A colon before a digit or a blank is copied as it stands.
NamedParameterSql NamedParameterSql::parse(const QString &text)
{
    NamedParameterSql result;
    QString &out = result.positionalText;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        const QChar nextChar = i + 1 < text.size() ? text.at(i + 1) : QChar();
        qsizetype end = i + 1;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            end = skipQuoted(text, i, c);
        } else if (c == QLatin1Char('-') && nextChar == QLatin1Char('-')) {
            // The newline stays outside the stretch and is copied by the next step, so the comment
            // still ends there.
            end = text.indexOf(QLatin1Char('\n'), i);
            end = end < 0 ? text.size() : end;
        } else if (c == QLatin1Char('/') && nextChar == QLatin1Char('*')) {
            end = text.indexOf(QLatin1String("*/"), i + 2);
            end = end < 0 ? text.size() : end + 2;
        } else if (c == QLatin1Char(':') && isNameStart(nextChar)) {
            end = i + 2;
            while (end < text.size() && isNamePart(text.at(end)))
                ++end;
            result.placeNames << text.mid(i + 1, end - i - 1).toUpper();
            out += QLatin1Char('?');
            i = end;
            continue;
        }
        out += QStringView(text).mid(i, end - i);
        i = end;
    }
    return result;
}

QStringList NamedParameterSql::distinctNames() const
{
    QStringList names;
    for (const QString &name : placeNames) {
        if (!names.contains(name))
            names << name;
    }
    return names;
}

} // namespace veltrano
