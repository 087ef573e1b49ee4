/*
 * Joins server and database: "srv" and "/d/x.fdb" give "srv:/d/x.fdb".
 */
#include "backoffice/ConnectionSettings.h"

namespace veltrano {

QString ConnectionSettings::connectionString() const
{
    if (server.isEmpty())
        return database;
    return server + QLatin1Char(':') + database;
}

} // namespace veltrano
