#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace veltrano {

// A failure of the program, with the message for whoever must act on it: Portuguese for the operator, English for
// a fault only a programmer can meet. The kinds derived from it are the ones a caller tells apart; what() holds the
// same message in UTF-8, for code that handles any std::exception.
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    // Bytes are no message: what() of another failure is passed on as that failure's message().
    Failure(const char *) = delete;

    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// The message of any exception: a Failure's own, else what() read as UTF-8 (the standard library's, a library's).
inline QString messageOf(const std::exception &error)
{
    if (const auto *failure = dynamic_cast<const Failure *>(&error))
        return failure->message();
    return QString::fromUtf8(error.what());
}

} // namespace veltrano
