#pragma once

#include "backoffice/FieldValue.h"

#include <QByteArray>
#include <QStringList>

#include <vector>

namespace veltrano {

// The values of one fetched row, packed one after another in one buffer: a selection may keep thousands of
// rows of some forty columns at once, and a value object per column would take several times the room.
class PackedRow {
public:
    explicit PackedRow(const std::vector<FieldValue> &values);

    // The value of the 0-based column, which must exist.
    FieldValue value(int column) const;

private:
    QByteArray m_bytes;
};

// Every row of one select, fetched whole before its transaction was committed.
struct ResultTable {
    QStringList columnNames; // as the statement names them (the alias where there is one), in order
    std::vector<PackedRow> rows;
};

} // namespace veltrano
