#pragma once

#include <QString>

namespace veltrano {

struct JobContext;

// Registers one merchant on the platform before its addition is sent. _cnpj receives the merchant's document
// number whatever the platform answered; mensagem is empty except after a refusal as already registered, when
// it holds the whole answer. Database and login failures pass to the caller.
void GravaCedentes(JobContext &ctx, int codigo, QString &_cnpj, QString &mensagem);

} // namespace veltrano
