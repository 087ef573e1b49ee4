#pragma once

#include "app/log/PersistentLog.h"
#include "console/ConsoleSessions.h"

#include <QHash>
#include <QString>

#include <optional>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace veltrano {

// One request of a browser as the console's handlers see it: the request and the answer being made, where it
// came from, the operator's session once one is found, and the fields of a form once they are read.
struct ConsoleCall {
    const httplib::Request &request;
    httplib::Response &response;
    QString address;
    std::optional<ConsoleSession> session;
    QHash<QString, QString> fields;

    // Answers with the page's HTML.
    void send(int status, const QString &html);
    // Answers "303 See Other" to path.
    void redirect(const QString &path);
    // A whole page with the menu and the form token of the session, if there is one.
    QString page(const QString &title, const QString &body) const;
    // Records an operator's action in the persistent log, with the operator's name and address.
    void record(PersistentLog &log, const QString &action,
        PersistentLog::Severity severity = PersistentLog::Severity::Info) const;
};

} // namespace veltrano
