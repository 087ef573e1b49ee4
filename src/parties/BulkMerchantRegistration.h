#pragma once

namespace veltrano {

struct JobContext;

// "Atualizar Cedente": registers every active merchant that has a web e-mail.
void BitBtn2Click(JobContext &ctx);

} // namespace veltrano
