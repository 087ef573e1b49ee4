#include "backoffice/StatementPlan.h"

#include <QRegularExpression>
#include <QStringList>

namespace veltrano {

namespace {

struct PlanLine {
    qsizetype depth; // columns of indentation
    QString step; // without the indentation and the "-> "
};

QList<PlanLine> planLines(const QString &plan)
{
    QList<PlanLine> lines;
    for (const QString &raw : plan.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        qsizetype depth = 0;
        while (depth < raw.size() && raw.at(depth).isSpace())
            ++depth;
        lines.append({ depth, line.startsWith(QLatin1String("-> ")) ? line.mid(3) : line });
    }
    return lines;
}

} // namespace

QList<FullTableRead> fullTableReads(const QString &explainedPlan)
{
    static const QRegularExpression natural(QStringLiteral(R"re(^Table "([^"]+)"(?: as "[^"]+")? Full Scan$)re"));
    static const QRegularExpression table(QStringLiteral(R"re(^Table "([^"]+)")re"));
    static const QRegularExpression wholeIndex(QStringLiteral(R"re(^Index "([^"]+)" Full Scan$)re"));

    const QList<PlanLine> lines = planLines(explainedPlan);
    QList<FullTableRead> reads;
    const auto add = [&reads](const FullTableRead &read) {
        for (const FullTableRead &known : std::as_const(reads)) {
            if (known.table == read.table)
                return;
        }
        reads.append(read);
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const PlanLine &line = lines.at(i);
        if (const QRegularExpressionMatch m = natural.match(line.step); m.hasMatch()) {
            add({ m.captured(1), QString() });
            continue;
        }
        const QRegularExpressionMatch m = wholeIndex.match(line.step);
        if (!m.hasMatch())
            continue;
        const bool boundedByBitmap = i + 1 < lines.size() && lines.at(i + 1).depth > line.depth
            && lines.at(i + 1).step.startsWith(QLatin1String("Bitmap"));
        if (boundedByBitmap)
            continue;
        for (qsizetype up = i - 1; up >= 0; --up) {
            if (lines.at(up).depth >= line.depth)
                continue;
            if (const QRegularExpressionMatch t = table.match(lines.at(up).step); t.hasMatch()) {
                add({ t.captured(1), m.captured(1) });
                break;
            }
        }
    }
    return reads;
}

} // namespace veltrano
