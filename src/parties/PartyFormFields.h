#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace veltrano {

// The fields of a registration form, name and value, in the order they go on the wire.
using PartyFormFields = QList<QPair<QString, QString>>;

// How a party is named on the platform, chosen by its document number: at most 11 characters (a CPF, or none)
// is a person, "name"; 12 or more (a CNPJ) is a company, "official_name" then "business_name".
void addNameMembers(PartyFormFields &fields, const QString &documentNumber, const QString &name);

// The contact members both forms end with: the firm's fixed area code and phone, no cellphone.
void addContactMembers(PartyFormFields &fields);

} // namespace veltrano
