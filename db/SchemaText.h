#pragma once

namespace veltrano {

// The text of db/schema.sql, compiled in (UTF-8).
const char *backofficeSchemaSql();

} // namespace veltrano
