#pragma once

namespace veltrano {

struct JobContext;

// "Atualizar Sacados": registers every buyer.
void registerAllBuyers(JobContext &ctx);

} // namespace veltrano
