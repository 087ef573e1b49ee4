#include "app/secrets/PasswordInput.h"

#include "text/SystemFiles.h"

#include <QByteArray>
#include <QStringDecoder>

#include <sodium.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <termios.h>
#include <unistd.h>

namespace veltrano {

namespace {

// The terminal's settings before the echo was turned off, for the signal handler.
int g_terminalFd = -1;
struct termios g_savedTerminal { };

extern "C" void restoreEchoAndEnd(int signalNumber)
{
    ::tcsetattr(g_terminalFd, TCSANOW, &g_savedTerminal);
    // The handler was reset to the default on entry and the signal is not blocked here: this ends the program
    // as the signal would have.
    ::raise(signalNumber);
}

// Turns the terminal's echo off while it lives. Ctrl-C, a closed terminal or kill must not leave the
// administrator's shell without echo, so the signals that end the program restore it first.
class EchoOff {
public:
    explicit EchoOff(int fd)
        : m_fd(fd)
    {
        if (::tcgetattr(fd, &m_saved) != 0)
            throw PasswordInput::Error(
                QStringLiteral("Não foi possível ler as configurações do terminal: %1").arg(systemErrorText(errno)));
        g_terminalFd = fd;
        g_savedTerminal = m_saved;
        struct sigaction action { };
        action.sa_handler = restoreEchoAndEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        for (size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &action, &m_previousActions[i]);

        struct termios quiet = m_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
        // TCSAFLUSH drops what was typed before the prompt, which the terminal has echoed already.
        if (::tcsetattr(fd, TCSAFLUSH, &quiet) != 0) {
            const int error = errno;
            restoreSignals();
            throw PasswordInput::Error(
                QStringLiteral("Não foi possível desligar o eco do terminal: %1").arg(systemErrorText(error)));
        }
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;
    ~EchoOff()
    {
        ::tcsetattr(m_fd, TCSANOW, &m_saved);
        restoreSignals();
    }

private:
    static constexpr int kSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT };

    void restoreSignals()
    {
        for (size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &m_previousActions[i], nullptr);
    }

    int m_fd;
    struct termios m_saved { };
    struct sigaction m_previousActions[std::size(kSignals)] {};
};

// The bytes up to the first line feed or the end of the input, the line feed not included.
QByteArray readRawLine(int fd)
{
    QByteArray line;
    char buffer[256];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            sodium_memzero(line.data(), size_t(line.size()));
            throw PasswordInput::Error(
                QStringLiteral("Não foi possível ler a senha da entrada padrão: %1").arg(systemErrorText(error)));
        }
        if (n == 0)
            break;
        const char *lineFeed = static_cast<const char *>(std::memchr(buffer, '\n', size_t(n)));
        line.append(buffer, lineFeed ? lineFeed - buffer : n);
        sodium_memzero(buffer, sizeof buffer);
        if (line.size() > PasswordInput::maxBytes) {
            sodium_memzero(line.data(), size_t(line.size()));
            throw PasswordInput::Error(
                QStringLiteral("A senha na entrada padrão tem mais de %1 bytes").arg(PasswordInput::maxBytes));
        }
        if (lineFeed)
            break;
    }
    return line;
}

} // namespace

QString PasswordInput::readLine(int fd, QTextStream &promptStream, const QString &prompt)
{
    QByteArray line;
    if (::isatty(fd)) {
        const EchoOff echoOff(fd);
        promptStream << prompt;
        promptStream.flush();
        line = readRawLine(fd);
        // The line feed that ended the line was not echoed.
        promptStream << "\n";
        promptStream.flush();
    } else {
        line = readRawLine(fd);
    }
    if (line.endsWith('\r'))
        line.chop(1);

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(line);
    const bool invalid = utf8.hasError();
    sodium_memzero(line.data(), size_t(line.size()));
    if (invalid) {
        text.fill(QChar(u'\0'));
        throw Error(QStringLiteral("A senha na entrada padrão não está em UTF-8"));
    }
    return text;
}

} // namespace veltrano
