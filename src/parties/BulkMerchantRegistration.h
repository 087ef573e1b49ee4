#pragma once

namespace veltrano {

struct JobContext;

// "Atualizar Cedente": registers every active merchant that has a web e-mail.
void registerAllMerchants(JobContext &ctx);

} // namespace veltrano
