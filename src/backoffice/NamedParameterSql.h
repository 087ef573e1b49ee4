#pragma once

#include <QString>
#include <QStringList>

namespace veltrano {

// SQL text with named parameters (":name") turned into Firebird's positional form: each ":name" outside
// string literals, quoted identifiers and comments becomes "?", and the names are listed in the order they
// stand, upper-cased, since names are matched without regard to case. One name may stand several times; each
// place is bound with the same value.
struct NamedParameterSql {
    QString positionalText;
    QStringList placeNames; // one per "?", in order, upper-cased

    static NamedParameterSql parse(const QString &text);

    // The distinct names, upper-cased, in order of first appearance.
    QStringList distinctNames() const;
};

} // namespace veltrano
