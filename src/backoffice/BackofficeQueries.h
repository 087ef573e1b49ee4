#pragma once

#include "backoffice/Query.h"

namespace veltrano {

class BackofficeConnection;

// The seven shared query objects on the one connection, with their design-time SQL text. The parts of the
// program that use them replace lines or the whole text at run time; this is only where they start.
//
// Cedentes and GetCedentes declare the merchant columns the program reads, Titulos the title columns: opening
// them fails when the statement does not return those columns.
class BackofficeQueries {
public:
    explicit BackofficeQueries(BackofficeConnection &connection);
    BackofficeQueries(const BackofficeQueries &) = delete;
    BackofficeQueries &operator=(const BackofficeQueries &) = delete;

    // The one connection the queries run on.
    BackofficeConnection &connection() const { return m_connection; }

    static const QStringList &merchantColumns(); // the declared fields of Cedentes and GetCedentes
    static const QStringList &titleColumns(); // the declared fields of Titulos

    // The names are those of the back-office program's own components.
    Query Cedentes; // active merchants with a web e-mail; line 3 is the filter line
    Query Sacados; // buyers; line 1 is the filter line
    Query Aditivos; // the cycle's working query; each phase sets its whole text
    Query Upd_Aditivos; // write-back of a sent addition
    Query Titulos; // the titles of one addition
    Query GetCedentes; // one merchant by code
    Query q_apoio; // the done-marking updates; text set by its users

private:
    BackofficeConnection &m_connection;
};

} // namespace veltrano
