// The CPU time of SecretScrubber::scrub for texts of growing length: runs of backslashes (with a password that
// holds one, and with "\u" escapes after long runs), thousands of session tokens held, and a text that repeats
// the beginning of a long secret. Linear masking shows as a time per 100 000 characters that stays put as the
// length doubles.

#include "app/log/SecretScrubber.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <ctime>
#include <functional>
#include <random>

using veltrano::SecretScrubber;

namespace {

// Puts a table of cases through the scrubber and prints the CPU time each scrub call took. A case
// gets a fresh scrubber, filled with its secrets once, then runs at five lengths, by default 100
// 000 to 1 600 000 characters. The text is built before the first clock reading, so only scrub is
// measured. The clock counts the CPU time of the whole process, so waiting for other programs does
// not show.
double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

QString hexText(std::mt19937 &random, qsizetype length)
{
    static const char digits[] = "0123456789abcdef";
    // Left unfilled because the loop writes every position before the text is read.
    QString text(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        text[i] = QLatin1Char(digits[random() % 16]);
    return text;
}

// text has to return exactly the length asked for, since the time per 100 000 characters is worked
// out from that length and not from the text's own size.
struct Case {
    const char *name;
    std::function<void(SecretScrubber &)> secrets;
    std::function<QString(qsizetype length)> text;
};

} // namespace

int main(int argc, char **argv)
{
    qsizetype longest = 1600000;
    if (argc > 1)
        longest = QString::fromLocal8Bit(argv[1]).toLongLong();
    // The fixed seed makes the tokens and the hex text the same in every run with the same longest
    // length.
    std::mt19937 random(20270103);
    const Case cases[] = {
        { "backslashes",
            [](SecretScrubber &s) { s.setSecret(QStringLiteral("PassAut"), QStringLiteral("s3cret pass")); },
            [](qsizetype n) { return QString(n, u'\\'); } },
        { "backslashes, a password holding one",
            [](SecretScrubber &s) { s.setSecret(QStringLiteral("PassAut"), QStringLiteral("pa\\ss\\wo\\rd")); },
            [](qsizetype n) { return QString(n, u'\\'); } },
        { "runs of 10000 backslashes each before \\u0041",
            [](SecretScrubber &s) { s.setSecret(QStringLiteral("PassAut"), QStringLiteral("AAAAB")); },
            [](qsizetype n) {
                QString text;
                // A round adds 10 005 characters, so for n = 100 000 ten rounds give 100 050 and
                // the cut below drops the last 50.
                while (text.size() < n)
                    text += QString(10000, u'\\') + QStringLiteral("u0041");
                return text.left(n);
            } },
        { "hex text, 5000 session tokens held",
            [&random](SecretScrubber &s) {
                for (int i = 0; i < 5000; ++i)
                    s.keepToken(hexText(random, 48));
            },
            [&random](qsizetype n) { return hexText(random, n); } },
        { "the first 63 of a 64-character secret, repeated",
            [](SecretScrubber &s) { s.setSecret(QStringLiteral("PassAut"), QString(63, u'a') + u'b'); },
            [](qsizetype n) { return QString(n, u'a'); } },
    };
    std::printf("%-50s %10s %12s %16s\n", "text", "length", "CPU ms", "ms per 100 000");
    for (const Case &c : cases) {
        SecretScrubber scrubber;
        c.secrets(scrubber);
        for (qsizetype length = longest / 16; length <= longest; length *= 2) {
            const QString text = c.text(length);
            const double start = cpuSeconds();
            const QString scrubbed = scrubber.scrub(text);
            const double seconds = cpuSeconds() - start;
            // 3 ms for 200 000 characters prints as 1.50 in the last column.
            std::printf("%-50s %10lld %12.1f %16.2f\n", c.name, static_cast<long long>(length), seconds * 1000,
                seconds * 1000 * 100000 / double(length));
            // None of the cases may lose its whole text, so an empty result ends the run with exit
            // code 1.
            if (scrubbed.isEmpty())
                return 1;
        }
    }
    return 0;
}
