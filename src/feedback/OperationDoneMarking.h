#pragma once

#include <QString>

namespace veltrano {

class Query;

// Marks the operations of this platform identifier done (ATUALIZADO = 'S') through q_apoio, the identifier
// bound as a parameter. Throws DatabaseError when the update fails; nothing is changed then.
void markOperationDone(Query &q_apoio, const QString &uuid);

} // namespace veltrano
