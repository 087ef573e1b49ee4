#pragma once

#include "parties/PartyFormFields.h"

#include <QString>

namespace veltrano {

class Query;

// The document number of the buyer on the current row of a query over sacados: CGC without its punctuation,
// or cpf without its punctuation when CGC is empty.
QString buyerDocumentNumber(const Query &buyer);

// The "buyer" form of the current row: 15 members for a person, 16 for a company. Every column goes as read;
// the buyer's own number and complement are not sent ("0" and empty).
PartyFormFields buyerForm(const Query &buyer);

} // namespace veltrano
