/*
 * Decides which folder the program works in and remembers why, so that description() can tell the
 * operator. choose() takes the first that applies: --home, VELTRANO_HOME, the executable's folder,
 * then the user's configuration folder. A folder named by the administrator is final: if it turns
 * out to be a file, the choice fails instead of moving on to the next candidate.
 */
#include "app/folder/HomeFolder.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace veltrano {

QString HomeFolder::description() const
{
    QString why;
    switch (source) {
    case Source::CommandLine:
        why = QStringLiteral("indicada por --home");
        break;
    case Source::Environment:
        why = QStringLiteral("indicada por VELTRANO_HOME");
        break;
    case Source::ExecutableFolder:
        why = QStringLiteral("a pasta do executável");
        break;
    case Source::ConfigurationFolder:
        why = QStringLiteral("a pasta de configuração do usuário");
        break;
    }
    return QStringLiteral("Pasta do programa: %1 (%2)").arg(QDir::toNativeSeparators(path), why);
}

namespace {

// A folder named by the administrator that is a file would read as a folder without settings: the program would
// run on defaults.
HomeFolder namedFolder(const QString &named, HomeFolder::Source source)
{
    // A relative name is resolved against the current folder: "data" given in /srv/app becomes
    // /srv/app/data. A folder that does not exist yet is accepted and not created here.
    HomeFolder home { QDir(named).absolutePath(), source };
    if (const QFileInfo info(home.path); info.exists() && !info.isDir())
        throw HomeFolder::Error(
            QStringLiteral("A pasta do programa %1 (%2) não é uma pasta: é um arquivo. Indique "
                           "a pasta que contém o Veltrano.ini.")
                .arg(QDir::toNativeSeparators(home.path),
                    source == HomeFolder::Source::CommandLine ? QStringLiteral("indicada por --home")
                                                              : QStringLiteral("indicada por VELTRANO_HOME")));
    return home;
}

} // namespace

HomeFolder HomeFolder::choose(const QString &commandLineHome, const QString &executableFolder,
    const QProcessEnvironment &environment, const WritableTest &isWritable, Missing missing)
{
    if (!commandLineHome.isEmpty())
        return namedFolder(commandLineHome, Source::CommandLine);

    // value() gives an empty string for an unset variable, so unset and set to nothing both move
    // on to the next candidate.
    const QString fromEnvironment = environment.value(QStringLiteral("VELTRANO_HOME"));
    if (!fromEnvironment.isEmpty())
        return namedFolder(fromEnvironment, Source::Environment);

    // The system folder test is needed beside the writable one because root can write to /usr/bin,
    // and the settings would end up there.
    if (!executableFolder.isEmpty() && !isSystemFolder(executableFolder) && isWritable(executableFolder))
        return { executableFolder, Source::ExecutableFolder };

    // The XDG base directory rules: a relative XDG_CONFIG_HOME is invalid and ignored.
    QString configuration = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    // An unset variable is empty, which is not an absolute path either, so it takes this branch
    // too. With HOME=/home/user the result is /home/user/.config/veltrano.
    if (!QDir::isAbsolutePath(configuration)) {
        const QString home = environment.value(QStringLiteral("HOME"));
        if (!QDir::isAbsolutePath(home))
            throw Error(QStringLiteral(
                "Não foi possível determinar a pasta do programa: HOME e XDG_CONFIG_HOME não indicam uma "
                "pasta. Indique-a com --home ou VELTRANO_HOME."));
        configuration = home + QStringLiteral("/.config");
    }
    // cleanPath removes the double slash that an XDG_CONFIG_HOME ending in "/" would leave.
    const QString folder = QDir::cleanPath(configuration + QStringLiteral("/veltrano"));
    // mkpath also succeeds when the folder is already there. Without Missing::Make nothing is
    // created, and the returned path may not exist.
    if (missing == Missing::Make && !QDir().mkpath(folder))
        throw Error(QStringLiteral("Não foi possível criar a pasta do programa %1. Indique outra com --home ou "
                                   "VELTRANO_HOME.")
                        .arg(folder));
    return { folder, Source::ConfigurationFolder };
}

QString HomeFolder::executableFolder()
{
    // The link is resolved to the real executable and the last part dropped:
    // /opt/veltrano/veltrano gives /opt/veltrano. If it cannot be resolved the result is empty,
    // which choose() skips.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

bool HomeFolder::isWritableFolder(const QString &folder)
{
    // Creating a file in a folder takes both write and search permission. access() answers for the
    // real user, not the effective one.
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

bool HomeFolder::isSystemFolder(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    for (const char *prefix : { "/usr", "/bin", "/sbin" }) {
        const QString system = QString::fromLatin1(prefix);
        // The added slash keeps /usr2 from matching /usr, while /usr/local/bin does match. The
        // comparison is on the text alone, so symbolic links must have been resolved before, as
        // executableFolder() does.
        if (clean == system || clean.startsWith(system + QLatin1Char('/')))
            return true;
    }
    return false;
}

} // namespace veltrano
