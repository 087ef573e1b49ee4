#include "text/AnsiTextFile.h"
#include "text/Failure.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace veltrano;

// The operator's message reads the same whichever way a handler takes it: a kind's own message(), what() for code
// that handles any exception (UTF-8, accents and all), and messageOf for a catch-all, which also reads what() of
// exceptions that are none of ours.
TEST(Failure, MessageAndWhatCarryTheSameText)
{
    const QString text = QStringLiteral("Não foi possível gravar o arquivo \"ação.txt\": sem espaço");
    try {
        throw FileWriteError(text, QStringLiteral("sem espaço"));
    } catch (const std::exception &error) {
        EXPECT_EQ(QByteArray(error.what()), text.toUtf8());
        EXPECT_EQ(messageOf(error), text);
        ASSERT_NE(dynamic_cast<const Failure *>(&error), nullptr);
        EXPECT_EQ(dynamic_cast<const Failure &>(error).message(), text);
    }
    EXPECT_EQ(messageOf(std::runtime_error("falha do sistema: ação")), QStringLiteral("falha do sistema: ação"));
}
