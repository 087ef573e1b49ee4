#pragma once

// Plain back-office rows that many tests start from: an active merchant with a web e-mail, a buyer identified by
// a CPF, a pending addition and one open title of an addition. Tests change the fields that matter to them.

#include "db/DemoDatabase.h"
#include "db/DemoRecords.h"

namespace testutil {

// "Cedente <codigo> Ltda", active, with a CNPJ, a web e-mail and a password.
veltrano::DemoMerchant activeMerchant(int codigo);

// "Sacado <codigo>", a person with a CPF.
veltrano::DemoBuyer buyer(int codigo);

// Pending (no uuid, atualizado_web null), dated 20 June 2024, total 100, area 1.
veltrano::DemoAddition pendingAddition(int bordero, int number, int merchantCode);

// An open title ("A") of the addition, number "NF-<id>", worth 50, entered 1 June 2024 and due 1 July 2024.
void addTitle(veltrano::DemoDatabase &rows, int id, const veltrano::DemoAddition &addition, int buyerCode = 1);

} // namespace testutil
