#include "feedback/OperationDoneMarking.h"

#include "backoffice/Query.h"

namespace veltrano {

void markOperationDone(Query &q_apoio, const QString &uuid)
{
    q_apoio.close();
    q_apoio.setSql({
        QStringLiteral("update operacoes_aditivos set ATUALIZADO = 'S'"),
        QStringLiteral(" where uuid = :uuid"),
    });
    q_apoio.setParamAsText(QStringLiteral("uuid"), uuid);
    q_apoio.execute();
}

} // namespace veltrano
