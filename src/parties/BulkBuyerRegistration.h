#pragma once

namespace veltrano {

struct JobContext;

// "Atualizar Sacados": registers every buyer.
void BitBtn3Click(JobContext &ctx);

} // namespace veltrano
