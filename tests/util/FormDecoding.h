#pragma once

// Form bodies read back the way the platform reads them: strictly, so that a body the platform would refuse as
// badly encoded fails the test.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace testutil {

using FormFields = QList<QPair<QString, QString>>;

// One name or value of a form body: only A-Z a-z 0-9 - . _ may travel raw, every other byte as "%" and two
// upper-case hexadecimal digits standing for one ISO-8859-1 character. Throws std::runtime_error otherwise.
QString decodeFormComponent(const QByteArray &encoded);

// The fields of a form body in their order; an empty body has none. Throws std::runtime_error for a pair
// without "=" or a badly encoded component.
FormFields decodeForm(const QByteArray &body);

} // namespace testutil
