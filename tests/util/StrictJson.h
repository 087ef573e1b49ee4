#pragma once

// Request bodies parsed as strict JSON: one value of UTF-8 text with nothing after it, and no object that names
// a member twice (a parser alone would keep the last value).

#include <QByteArray>

#include <nlohmann/json.hpp>

namespace testutil {

// Throws std::runtime_error (or nlohmann's parse error) for anything else.
nlohmann::ordered_json parseStrictly(const QByteArray &body);

} // namespace testutil
