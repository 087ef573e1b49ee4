#pragma once

#include "util/FormDecoding.h"

#include <QString>

namespace testutil {

// A merchant form as the agent sends it: a person (tax document of 11 digits, "name") or a company (14 digits,
// "official_name" and "business_name").
FormFields sampleMerchantForm(const QString &taxDocument, const QString &email);

// A buyer form as the agent sends it, person or company by the tax document's length.
FormFields sampleBuyerForm(const QString &taxDocument);

// An addition document for "titles/add" in the agent's line layout (CR LF after every line), with the given
// number of titles and Brazilian value forms.
QString sampleAdditionDocument(int titles, const QString &merchant = QStringLiteral("12345678000195"));

// A "titles/update" document with the given number of titles.
QString sampleTitleUpdateDocument(int titles);

// An "operations/set-status" document.
QString sampleStatusDocument(const QString &uuid, const QString &status);

} // namespace testutil
