#pragma once

#include "parties/PartyFormFields.h"

#include <QString>

namespace veltrano {

class Row;

// The document number of the buyer on a row of sacados: CGC without its punctuation,
// or cpf without its punctuation when CGC is empty.
QString buyerDocumentNumber(const Row &buyer);

// The "buyer" form of a buyer's row: 15 members for a person, 16 for a company. Every column goes as read;
// the buyer's own number and complement are not sent ("0" and empty).
PartyFormFields buyerForm(const Row &buyer);

} // namespace veltrano
