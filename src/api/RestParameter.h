#pragma once

#include <QString>

namespace veltrano {

enum class ParameterKind {
    Field, // a name/value pair: one field of a form body (or of the query of a GET)
    Body, // the whole request body; its name is not sent
};

// One parameter of a request.
struct RestParameter {
    QString name;
    QString value;
    ParameterKind kind = ParameterKind::Field;
    QString contentType; // empty: chosen from the request's parameters

    bool operator==(const RestParameter &) const = default;
};

} // namespace veltrano
