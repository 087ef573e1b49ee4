/*
 * Reads a metrics text line by line into a map from series to value, checking the format on the
 * way. HELP and TYPE lines fill two sets of family names, and each sample is checked against what
 * those sets hold at that point, so the order of lines matters. The checks are non-fatal: one call
 * can report several bad lines and still returns the samples it read.
 */
#include "util/PrometheusText.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace testutil {

PrometheusSamples parsePrometheusText(const QByteArray &text)
{
    PrometheusSamples samples;
    QSet<QByteArray> helped;
    QSet<QByteArray> typed;
    const QRegularExpression validName(QStringLiteral("^[a-zA-Z_:][a-zA-Z0-9_:]*$"));
    EXPECT_TRUE(text.endsWith('\n'));
    for (const QByteArray &line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        if (line.startsWith("# HELP ") || line.startsWith("# TYPE ")) {
            const QList<QByteArray> words = line.split(' ');
            // A short line only records a failure here, so the words are then read with value(),
            // which gives an empty array when the index is out of range.
            EXPECT_GE(words.size(), 4) << line.toStdString();
            (line.startsWith("# HELP ") ? helped : typed).insert(words.value(2));
            if (line.startsWith("# TYPE ")) {
                EXPECT_TRUE(words.value(3) == "gauge" || words.value(3) == "counter") << line.toStdString();
            }
            continue;
        }
        // The last space is the separator, because a label value may itself contain spaces.
        const qsizetype space = line.lastIndexOf(' ');
        const QByteArray series = line.left(space);
        const QByteArray name = series.left(series.indexOf('{') < 0 ? series.size() : series.indexOf('{'));
        EXPECT_TRUE(validName.match(QString::fromLatin1(name)).hasMatch()) << line.toStdString();
        EXPECT_TRUE(name.startsWith("veltrano_")) << line.toStdString();
        EXPECT_TRUE(helped.contains(name) && typed.contains(name)) << "no HELP/TYPE before " << line.toStdString();
        bool isNumber = false;
        const double value = line.mid(space + 1).toDouble(&isNumber);
        EXPECT_TRUE(isNumber) << line.toStdString();
        EXPECT_FALSE(samples.contains(series)) << "twice: " << line.toStdString();
        samples.insert(series, value);
    }
    return samples;
}

} // namespace testutil
