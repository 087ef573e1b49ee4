// A fetched row is kept packed: every value must come back exactly, whatever its kind, wherever it stands.

#include "backoffice/ResultTable.h"

#include <gtest/gtest.h>

#include <limits>

using namespace veltrano;

// Nulls stand at both ends and kinds of different width are mixed, so a value that is misplaced in
// the packed form would disturb its neighbours' readings as well.
TEST(PackedRow, EveryKindOfValueComesBackExactlyInItsPlace)
{
    QString outsideLatin1 = QStringLiteral("Ação € 漢字 ");
    outsideLatin1.append(QChar(0xD800)); // a lone surrogate, as a broken text column may hold
    // The loop below chooses its readings by index: 1, 2, 3, 11 and 12 are read as numbers, 7 to
    // 10 as date-times. Inserting or moving a value means adjusting those conditions.
    const std::vector<FieldValue> values {
        FieldValue(),
        FieldValue::fromInteger(std::numeric_limits<qint64>::min()),
        FieldValue::fromInteger(-750, 2),
        FieldValue::fromDouble(0.1),
        FieldValue::fromText(QString()),
        FieldValue::fromText(QStringLiteral("São Paulo ÿ   ")),
        FieldValue::fromText(outsideLatin1),
        FieldValue::fromDate(QDate(2024, 2, 29)),
        FieldValue::fromTime(QTime(23, 59, 58, 7)),
        FieldValue::fromDateTime(QDate(1899, 12, 30), QTime(0, 0)),
        FieldValue::fromDateTime(QDate(2024, 3, 10), QTime(0, 30, 0, 125)),
        FieldValue::fromBoolean(true),
        FieldValue::fromBoolean(false),
        FieldValue(),
    };
    const PackedRow row(values);

    for (int i = 0; i < int(values.size()); ++i) {
        SCOPED_TRACE(i);
        const FieldValue back = row.value(i);
        const QString column = QStringLiteral("C%1").arg(i);
        EXPECT_EQ(back.isNull(), values[std::size_t(i)].isNull());
        EXPECT_EQ(back.toText(), values[std::size_t(i)].toText());
        if (i == 1 || i == 2 || i == 3 || i == 11 || i == 12) {
            EXPECT_EQ(back.toInteger(column), values[std::size_t(i)].toInteger(column));
            EXPECT_EQ(back.toDouble(column), values[std::size_t(i)].toDouble(column));
        }
        if (i >= 7 && i <= 10) {
            EXPECT_EQ(back.toDateTime(column), values[std::size_t(i)].toDateTime(column));
        }
    }
    // The loop compares with the FieldValue objects themselves, so an error already made while
    // building one would pass there. These lines compare with fixed text: -750 with two decimals
    // must read -7.50, trailing zero included.
    EXPECT_EQ(row.value(6).toText(), outsideLatin1);
    EXPECT_EQ(row.value(2).toText(), QStringLiteral("-7.50"));
}
