/*
 * Packs a fetched row's values into one byte buffer and reads one back by stepping over those
 * before it.
 */
#include "backoffice/ResultTable.h"

namespace veltrano {

PackedRow::PackedRow(const std::vector<FieldValue> &values)
{
    for (const FieldValue &value : values)
        value.appendPacked(m_bytes);
    m_bytes.squeeze();
}

FieldValue PackedRow::value(int column) const
{
    const char *at = m_bytes.constData();
    // There is no offset table, so reading column 3 first skips columns 0, 1 and 2.
    for (int i = 0; i < column; ++i)
        FieldValue::skipPacked(at);
    return FieldValue::readPacked(at);
}

} // namespace veltrano
