#pragma once

#include "text/Failure.h"

#include <QString>
#include <QTextStream>

namespace veltrano {

// A password typed or piped into the program: one line of UTF-8 text read from a file descriptor (standard
// input), never from the command line, where every user of the machine could read it in the process list.
class PasswordInput {
public:
    // The input cannot be a password: not UTF-8, too long, or unreadable. The message never holds the input.
    class Error : public Failure {
    public:
        using Failure::Failure;
    };

    // More than this without a line feed is not a password typed or piped by an administrator.
    static constexpr qsizetype maxBytes = 4096;

    // Reads up to the first line feed or the end of the input and returns the line without its line feed and
    // without a carriage return before it; blanks are kept, they may belong to the password. An empty input
    // gives an empty text. When fd is a terminal, writes prompt to promptStream, reads the line with the echo
    // off (a signal that ends the program meanwhile restores the echo first) and ends the prompt's line.
    static QString readLine(int fd, QTextStream &promptStream, const QString &prompt);
};

} // namespace veltrano
