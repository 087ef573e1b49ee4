// The monitoring verdict of `--status --max-age` from the record of the last cycle's end, and what it says when
// the record cannot be read.

#include "app/status/LastCycle.h"
#include "app/status/MonitorStatus.h"

#include "util/QtPrinters.h"
#include "util/TempDir.h"
#include "util/Utf8Text.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace veltrano;

namespace {

using testutil::s;

// The performance data after '|': label -> the value with its unit, warning, critical, minimum. Fails the test
// for a value not of the plugin form.
QMap<QString, QStringList> performanceOf(const QString &line)
{
    // A line without '|' leaves bar at -1 and fails here; mid(0) then takes the whole line, whose
    // words are checked as items and fail too. The checks are EXPECT and not ASSERT, which cannot
    // be used in a function that returns a value.
    QMap<QString, QStringList> values;
    const qsizetype bar = line.indexOf(u'|');
    EXPECT_GT(bar, 0) << line.toStdString();
    // "last_cycle_age=660s;600;1800;0" gives { "660s", "600", "1800", "0" } under its label: the
    // unit stays with the value, and a threshold left out is an empty string at its own index, so
    // the indexes do not shift.
    const QRegularExpression form(s("^([a-z_]+)=(\\d+)(s?);(\\d*);(\\d*);(\\d*)$"));
    for (const QString &item : line.mid(bar + 1).split(u' ', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = form.match(item);
        EXPECT_TRUE(m.hasMatch()) << item.toStdString();
        values.insert(m.captured(1), { m.captured(2) + m.captured(3), m.captured(4), m.captured(5), m.captured(6) });
    }
    return values;
}

// A cycle that nothing is wrong with, for the cases to spoil in one respect each. Its 125 seconds
// read as 2 whole minutes with 5 seconds to spare, and 2 exported against 5 pending tells the two
// counts apart.
LastCycle recentCycle(const QDateTime &now)
{
    LastCycle cycle;
    cycle.endedAt = now.addSecs(-125);
    cycle.additionsExported = 2;
    cycle.pendingAdditions = 5;
    return cycle;
}

// Every case starts from a fresh recentCycle, changes it and is judged with a maximum age of 30
// minutes; the form of the line and its performance data are then checked for all cases alike.
TEST(MonitorStatus, TheVerdictFollowsThePluginGuidelines)
{
    // Taken once and passed to the verdict as well, so that the ages are exact however long the
    // cases take to run.
    const QDateTime now = QDateTime::currentDateTime();
    // The "too old" case adds 45 minutes to the 125 seconds: 2825 seconds, which is 47 whole
    // minutes and past the maximum of 30.
    const struct {
        const char *name;
        // The changes capture nothing, so each lambda converts to a plain function pointer.
        void (*change)(LastCycle &);
        int status;
        const char *start;
    } cases[] = {
        { "recent and clean", [](LastCycle &) {}, 0,
            "VELTRANO OK - último ciclo terminou há 2 min, 2 aditivo(s) exportado(s)" },
        { "stopped by the program's end", [](LastCycle &c) { c.outcome = LastCycle::Outcome::Stopped; }, 0,
            "VELTRANO OK - " },
        { "too old", [](LastCycle &c) { c.endedAt = c.endedAt.addSecs(-45LL * 60); }, 2,
            "VELTRANO CRITICAL - último ciclo terminou há 47 min (limite 30 min)" },
        { "failed, with the text's ';' and '|' and line break kept out",
            [](LastCycle &c) {
                // The age is left at 2 minutes, within the limit, so the critical status comes
                // from the outcome alone.
                c.outcome = LastCycle::Outcome::Failed;
                // '|' would begin the performance data too early and a line break would end the
                // line; the expected start has ',' for ';', '/' for '|' and a space for the break.
                c.message = s("Sem resposta; tente | de novo\nmais tarde");
            },
            2,
            "VELTRANO CRITICAL - último ciclo terminou com falha há 2 min: Sem resposta, tente / de novo mais tarde" },
        { "in doubt", [](LastCycle &c) { c.additionsInDoubt = 1; }, 1,
            "VELTRANO WARNING - 1 aditivo(s) em dúvida aguardando o operador" },
        { "sent without identifier", [](LastCycle &c) { c.sentWithoutIdentifier = 2; }, 1,
            "VELTRANO WARNING - 2 aditivo(s) marcado(s) como enviado(s) sem UUID por este programa" },
        { "left sending", [](LastCycle &c) { c.staleSending = 1; }, 1,
            "VELTRANO WARNING - 1 aditivo(s) \"enviando\" há mais de 15 min" },
        { "not written back", [](LastCycle &c) { c.staleOnPlatform = 1; }, 1,
            "VELTRANO WARNING - 1 aditivo(s) \"na plataforma\" sem gravação" },
        { "export suspended at the cap",
            [](LastCycle &c) {
                // Three in doubt would be a warning of their own, as in the case above; the
                // expected start shows that the suspension is told first.
                c.additionsInDoubt = 3;
                // This text has a ';' near its end, past the start that is compared; the check for
                // ';' in the loop covers it.
                c.exportSuspended = s("exportação suspensa: 3 aditivos em dúvida aguardam resposta (o limite, "
                                      "\"MaxAditivosEmDuvida\", é 3); responda-os");
            },
            1, "VELTRANO WARNING - exportação suspensa: 3 aditivos em dúvida aguardam resposta" },
        { "taken twice by the platform", [](LastCycle &c) { c.duplicates = 1; }, 1,
            "VELTRANO WARNING - 1 aditivo(s) recebido(s) DUAS vezes pela plataforma" },
        { "critical before warnings",
            [](LastCycle &c) {
                // Both conditions hold at once: the status must be the worse one, and the line
                // must open with the failure and not with the additions in doubt.
                c.outcome = LastCycle::Outcome::Failed;
                c.additionsInDoubt = 3;
            },
            2, "VELTRANO CRITICAL - último ciclo terminou com falha" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LastCycle cycle = recentCycle(now);
        c.change(cycle);
        // The same now that dated the cycle, with the maximum age in minutes.
        const MonitorStatus::Verdict v = MonitorStatus::verdict(cycle, 30, now);
        EXPECT_EQ(v.status, c.status) << v.line.toStdString();
        EXPECT_TRUE(v.line.startsWith(s(c.start))) << v.line.toStdString();
        EXPECT_FALSE(v.line.contains(u'\n'));
        // Only the part before '|' must be free of ';', since the performance data uses it as its
        // separator.
        const QString text = v.line.section(u'|', 0, 0);
        EXPECT_FALSE(text.contains(u';')) << v.line.toStdString();
        EXPECT_EQ(v.line.count(u'|'), 1) << v.line.toStdString();

        const QMap<QString, QStringList> perf = performanceOf(v.line);
        // Index 2 is the critical threshold, in seconds like the value: 30 minutes are 1800.
        EXPECT_EQ(perf.value(s("last_cycle_age")).value(2), s("1800")) << v.line.toStdString();
        EXPECT_TRUE(perf.value(s("last_cycle_age")).value(0).endsWith(u's'));
        // A warning threshold of 0 means that one addition in doubt is enough to warn, as in the
        // "in doubt" case. The critical threshold is empty: no number of them is critical by
        // itself.
        EXPECT_EQ(
            perf.value(s("in_doubt")), (QStringList { QString::number(cycle.additionsInDoubt), s("0"), {}, s("0") }));
        // No case changes these two counts, so they are the ones recentCycle set.
        EXPECT_EQ(perf.value(s("pending")).value(0), s("5"));
        EXPECT_EQ(perf.value(s("exported")).value(0), s("2"));
        EXPECT_EQ(perf.value(s("sent_without_uuid")).value(0), QString::number(cycle.sentWithoutIdentifier));
    }
}

// With a warning age beside the critical one, as plugins take a warning and a critical threshold: a cycle older
// than the warning age is a warning, older than the maximum critical, and the age's performance value carries both.
TEST(MonitorStatus, TheAgeWarnsPastTheWarningAgeAndIsCriticalPastTheMaximum)
{
    // The thresholds are 10 and 30 minutes. The row of exactly 10 fixes the boundary: 600 seconds
    // are not yet past 600, so it is still OK, while 11 minutes warn.
    const QDateTime now = QDateTime::currentDateTime();
    const struct {
        int ageMinutes;
        int status;
        const char *start;
    } cases[] = {
        { 2, 0, "VELTRANO OK - último ciclo terminou há 2 min" },
        { 10, 0, "VELTRANO OK - último ciclo terminou há 10 min" },
        { 11, 1, "VELTRANO WARNING - último ciclo terminou há 11 min (limite de atenção 10 min)" },
        { 31, 2, "VELTRANO CRITICAL - último ciclo terminou há 31 min (limite 30 min)" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ageMinutes);
        LastCycle cycle = recentCycle(now);
        // Replaces the 125 seconds of recentCycle with whole minutes.
        cycle.endedAt = now.addSecs(-60LL * c.ageMinutes);
        const MonitorStatus::Verdict v = MonitorStatus::verdict(cycle, 30, now, 10);
        EXPECT_EQ(v.status, c.status) << v.line.toStdString();
        EXPECT_TRUE(v.line.startsWith(s(c.start))) << v.line.toStdString();
        // For the row of 11 minutes this is "660s", "600", "1800", "0": both thresholds are turned
        // into seconds, the unit of the age.
        EXPECT_EQ(performanceOf(v.line).value(s("last_cycle_age")),
            (QStringList { QString::number(60 * c.ageMinutes) + u's', s("600"), s("1800"), s("0") }))
            << v.line.toStdString();
    }
}

// UNKNOWN (3), with one line that says what to set up, whenever the record cannot be read.
TEST(MonitorStatus, ARecordThatCannotBeReadIsUnknown)
{
    // Each arrangement gets an empty home folder and leaves one obstacle in it; says is a part of
    // the message that tells this obstacle from the others.
    const struct {
        const char *name;
        void (*arrange)(const QString &home);
        const char *says;
        bool needsNonRoot = false;
    } cases[] = {
        { "no folder", [](const QString &) {}, "não existe: nenhum ciclo terminou" },
        { "no file yet", [](const QString &home) { QDir().mkpath(LastCycle::monitorFolderIn(home)); },
            "nenhum ciclo registrado em" },
        { "another content",
            [](const QString &home) {
                QDir().mkpath(LastCycle::monitorFolderIn(home));
                // The section is there, but its end time is not a date, so the file can be read
                // and still holds no record.
                testutil::writeFileBytes(LastCycle::filePathIn(home), "[UltimoCiclo]\r\nFim=ontem\r\n");
            },
            "não tem o registro do fim de um ciclo" },
        { "a folder in its place", [](const QString &home) { QDir().mkpath(LastCycle::filePathIn(home)); },
            "não pôde ser lido" },
        { "permission denied",
            [](const QString &home) {
                QDir().mkpath(LastCycle::monitorFolderIn(home));
                testutil::writeFileBytes(LastCycle::filePathIn(home), "x");
                // With no permission bits left, not even the owner can open the file.
                QFile::setPermissions(LastCycle::filePathIn(home), QFileDevice::Permissions());
            },
            "sem permissão para ler", true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Root is not held back by permission bits: the file would open, and the message would be
        // about its content. Only this case is passed over, and the others still run.
        if (c.needsNonRoot && ::geteuid() == 0) {
            std::fprintf(
                stderr, "\"%s\" left out: root reads any file (the program's test runs it as nobody)\n", c.name);
            continue;
        }
        testutil::TempDir home;
        c.arrange(home.path());
        // Both forms are asked of the same home, so the first run must not create or repair
        // anything that the second would then find.
        for (const bool json : { false, true }) {
            QString text;
            QTextStream out(&text);
            EXPECT_EQ(MonitorStatus::run(home.path(), 30, json, out), 3);
            out.flush();
            // The JSON form too is a single line with its line break at the end.
            EXPECT_EQ(text.count(u'\n'), 1) << text.toStdString();
            // Checked in both forms, so the accented words must stand unescaped in the JSON as
            // well.
            EXPECT_TRUE(text.contains(s(c.says))) << text.toStdString();
            if (!json) {
                EXPECT_TRUE(text.startsWith(s("VELTRANO UNKNOWN - "))) << text.toStdString();
                EXPECT_FALSE(text.contains(u';')) << text.toStdString();
            }
        }
    }
}

} // namespace
