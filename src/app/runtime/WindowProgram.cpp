/*
 * Replaces the running process with the window's program from the same folder, and comes back only
 * on failure.
 */
#include "app/runtime/WindowProgram.h"

#include "app/folder/HomeFolder.h"
#include "text/SystemFiles.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace veltrano::WindowProgram {

QString pathBesideThisProgram()
{
    return HomeFolder::executableFolder() + QStringLiteral("/veltrano-gui");
}

QString exec(char *argv[])
{
    const QByteArray path = QFile::encodeName(pathBesideThisProgram());
    // Tests existence alone: a file without execute permission goes on to execv, whose error is
    // then reported.
    if (::access(path.constData(), F_OK) != 0)
        return {};
    argv[0] = const_cast<char *>(path.constData());
    ::execv(path.constData(), argv);
    const int failure = errno;
    return QStringLiteral("%1: %2").arg(QFile::decodeName(path), systemErrorText(failure));
}

} // namespace veltrano::WindowProgram
