#pragma once

#include <QString>
#include <QTextStream>

namespace veltrano {

// `veltrano --console-user NAME`: makes the operator's account of the console, or gives it a new password, read
// from standard input as --protect-password reads one (a prompt and no echo at a terminal); with --remove, removes
// it. Run as the program's user: the accounts file belongs to it. Returns 0 with one line on err, or 1 with the
// reason; the password never appears.
struct ConsoleUserCommand {
    static int run(const QString &programFolder, const QString &name, bool remove, int inputFd, QTextStream &err);
};

} // namespace veltrano
