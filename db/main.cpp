// veltrano-demodb: creates a back-office database filled with deterministic demo data.

#include "backoffice/BackofficeConnection.h"
#include "backoffice/DatabaseError.h"
#include "db/DemoDatabase.h"
#include "db/DemoHistory.h"

#include "VeltranoVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

using namespace veltrano;

namespace {

// Leaves count as it was when the option is absent, so the caller's default survives. False means
// the message has already been written and the caller only has to leave.
bool readCount(const QCommandLineParser &parser, const QString &name, int &count, QTextStream &err)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    count = parser.value(name).toInt(&ok);
    // toInt also clears ok for a number beyond the range of int: 3000000000 is refused just like
    // "abc" or -1.
    if (!ok || count < 0) {
        err << "veltrano-demodb: --" << name << " needs a whole number of 0 or more\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("veltrano-demodb"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Creates a fresh back-office database (the Veltrano schema) filled with deterministic demo data.\n"
        "Without --server the embedded engine creates the file; with it, the server does, using the account in\n"
        "VELTRANO_DBUSER (default SYSDBA) and the password in VELTRANO_DBPASSWORD."));
    parser.addHelpOption();
    const QCommandLineOption versionOption(
        { QStringLiteral("V"), QStringLiteral("version") }, QStringLiteral("Displays the version and the copyright."));
    parser.addOption(versionOption);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("create"));
    parser.addPositionalArgument(QStringLiteral("path"), QStringLiteral("the database file to create"));
    // An entry with a third text takes a value; charset-none and replace have none and are plain
    // switches, read with isSet alone.
    const QList<QCommandLineOption> options {
        { QStringLiteral("merchants"), QStringLiteral("Merchants (cedentes), default 20."), QStringLiteral("n") },
        { QStringLiteral("buyers"), QStringLiteral("Buyers (sacados), default 60."), QStringLiteral("n") },
        { QStringLiteral("additions"), QStringLiteral("Additions (aditivos), default 40."), QStringLiteral("n") },
        { QStringLiteral("titles"), QStringLiteral("Titles spread over the additions, default 160."),
            QStringLiteral("n") },
        { QStringLiteral("operations"), QStringLiteral("Platform operations, default 10."), QStringLiteral("n") },
        { QStringLiteral("history"),
            QStringLiteral("Historic additions besides, long since sent, each with its titles and one done "
                           "operation (default 0)."),
            QStringLiteral("n") },
        { QStringLiteral("seed"), QStringLiteral("Seed of the generator, default 1."), QStringLiteral("n") },
        { QStringLiteral("base-date"), QStringLiteral("Additions are dated in the 60 days before it (yyyy-MM-dd)."),
            QStringLiteral("date") },
        { QStringLiteral("charset-none"), QStringLiteral("Text columns without a character set (bytes in WIN1252).") },
        { QStringLiteral("replace"), QStringLiteral("Replace an existing database file.") },
        { QStringLiteral("server"), QStringLiteral("Create it through this Firebird server (host or host/port)."),
            QStringLiteral("host") },
    };
    parser.addOptions(options);
    // On --help, an unknown option or a missing value, process() prints its text and ends the
    // program itself, so the lines below see only options that parsed.
    parser.process(app);
    // This option was added by hand, so process() does not act on it. It is looked at before the
    // positional arguments, which lets it work without a command.
    if (parser.isSet(versionOption)) {
        out << "veltrano-demodb " << VELTRANO_VERSION << "\n" << VELTRANO_COPYRIGHT << "\n";
        return 0;
    }

    const QStringList args = parser.positionalArguments();
    // Exactly the command and the path are accepted. Exit codes are 2 for a wrong command line, 1
    // for a database error and 0 otherwise.
    if (args.size() != 2 || args.at(0) != QLatin1String("create")) {
        err << "usage: veltrano-demodb create PATH [--merchants N] [--buyers N] [--additions N] [--titles N]\n"
               "                       [--operations N] [--seed S] [--base-date yyyy-MM-dd] [--charset-none]\n"
               "                       [--history N] [--replace] [--server HOST]\n";
        return 2;
    }

    // The struct's own counts are 0, so the program's defaults are set here, before the options
    // are read over them. They must agree with the numbers in the help texts above.
    DemoDatabaseOptions demo;
    demo.merchants = 20;
    demo.buyers = 60;
    demo.additions = 40;
    demo.titles = 160;
    demo.operations = 10;
    int seed = 1;
    DemoHistoryOptions history;
    // The chain stops at the first bad value, so one message is written, and it does so before any
    // database is touched.
    if (!readCount(parser, QStringLiteral("merchants"), demo.merchants, err)
        || !readCount(parser, QStringLiteral("buyers"), demo.buyers, err)
        || !readCount(parser, QStringLiteral("additions"), demo.additions, err)
        || !readCount(parser, QStringLiteral("titles"), demo.titles, err)
        || !readCount(parser, QStringLiteral("operations"), demo.operations, err)
        || !readCount(parser, QStringLiteral("seed"), seed, err)
        || !readCount(parser, QStringLiteral("history"), history.additions, err))
        return 2;
    // readCount has refused negative numbers, so the change to unsigned keeps the value.
    demo.seed = quint32(seed);
    if (parser.isSet(QStringLiteral("base-date"))) {
        // A day that does not exist, such as 2024-02-30, gives an invalid date and is refused as
        // well.
        demo.baseDate = QDate::fromString(parser.value(QStringLiteral("base-date")), Qt::ISODate);
        if (!demo.baseDate.isValid()) {
            err << "veltrano-demodb: --base-date needs a date as yyyy-MM-dd\n";
            return 2;
        }
    }
    demo.charsetNone = parser.isSet(QStringLiteral("charset-none"));
    demo.replaceExisting = parser.isSet(QStringLiteral("replace"));

    ConnectionSettings where;
    where.database = args.at(1);
    where.server = parser.value(QStringLiteral("server"));
    // Without the variable the user set by ConnectionSettings stays. The password has no such
    // test: it becomes empty when its variable is missing.
    if (qEnvironmentVariableIsSet("VELTRANO_DBUSER"))
        where.user = qEnvironmentVariable("VELTRANO_DBUSER");
    where.password = qEnvironmentVariable("VELTRANO_DBPASSWORD");

    // Both steps share one handler. If the history fails, create has already returned and nothing
    // here removes the database it made, so another run on the same path needs --replace.
    try {
        DemoDatabase::create(where, demo);
        if (history.additions > 0) {
            // Uses the merchant codes 1 to demo.merchants again, in turn.
            history.merchants = qMax(1, demo.merchants);
            // Keeps the history clear of the demo additions, which lie in the 60 days before the
            // base date. For 2024-06-28 this gives 2024-04-29, and as the history ends a day
            // before its lastDate, its newest addition is dated 2024-04-28.
            history.lastDate = demo.baseDate.addDays(-60);
            // Opened only now, because the database must exist first, and closed at the end of
            // this block.
            BackofficeConnection connection(where);
            addDemoHistory(connection, history);
        }
    } catch (const DatabaseError &e) {
        err << "veltrano-demodb: " << e.message() << '\n';
        return 1;
    }
    // These are the counts asked for, not counts read back from the tables.
    out << "Created " << where.connectionString() << ": " << demo.merchants << " merchants, " << demo.buyers
        << " buyers, " << demo.additions << " additions, " << demo.titles << " titles, " << demo.operations
        << " operations, " << history.additions << " historic additions\n";
    return 0;
}
