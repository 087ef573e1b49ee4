#pragma once

#include "backoffice/FieldValue.h"

#include <QStringList>

#include <vector>

namespace veltrano {

// Every row of one select, fetched whole before its transaction was committed.
struct ResultTable {
    QStringList columnNames; // as the statement names them (the alias where there is one), in order
    std::vector<std::vector<FieldValue>> rows;
};

} // namespace veltrano
