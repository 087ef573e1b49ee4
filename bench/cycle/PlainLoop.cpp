#include "PlainLoop.h"

#include "api/RequestSequence.h"
#include "api/TokenUseCounter.h"
#include "backoffice/BackofficeQueries.h"
#include "backoffice/BackofficeConnection.h"
#include "export/AdditionExport.h"
#include "export/PendingAdditions.h"

#include <stdexcept>

namespace veltrano::bench {

PlainLoopResult runPlainLoop(BackofficeQueries &db, RestComponents &rest, const PlatformLogin &login,
    const RegionalSettings &regional, const QList<PreparedAddition> &prepared)
{
    PlainLoopResult result;
    Query &additions = db.Aditivos;
    const int count = openPendingAdditions(additions, std::nullopt);
    if (count != prepared.size())
        throw std::runtime_error("the database has " + std::to_string(count)
            + " pending additions, the prepared "
              "requests "
            + std::to_string(prepared.size()));
    renewToken(rest, login, regional);
    TokenUseCounter tokenUses;

    for (const PreparedAddition &p : prepared) {
        tokenUses.countItem([&] { renewToken(rest, login, regional); });
        const qint64 codBordero = additions.fieldAsInteger(QStringLiteral("COD_BORDERO"));
        const qint64 aditivo = additions.fieldAsInteger(QStringLiteral("ADITIVO"));
        const qint64 codigoCedente = additions.fieldAsInteger(QStringLiteral("CODIGO_CEDENTE"));
        const qint64 area = additions.fieldAsInteger(QStringLiteral("area"));
        if (codBordero != p.codBordero || aditivo != p.aditivo || codigoCedente != p.codigoCedente || area != p.area)
            throw std::runtime_error("the prepared requests do not follow the pending selection");
        Query &merchant = db.Cedentes;
        merchant.close();
        merchant.setSqlLine(3, QStringLiteral(" and codigo = ") + QString::number(codigoCedente));
        merchant.open();
        prepareRequest(rest, login.baseUrl, QStringLiteral("merchant"), HttpMethod::Post);
        setFormFields(rest, p.merchantForm);
        executeRequest(rest);

        Query &titles = db.Titulos;
        titles.close();
        titles.setParamAsInteger(QStringLiteral("no_bordero"), codBordero);
        titles.setParamAsInteger(QStringLiteral("no_aditivo"), aditivo);
        titles.setParamAsInteger(QStringLiteral("codigo_cedente"), codigoCedente);
        titles.setParamAsInteger(QStringLiteral("area"), area);
        titles.open();
        for (; !titles.eof(); titles.next()) {
            Query &buyer = db.Sacados;
            buyer.close();
            buyer.setSqlLine(1,
                QStringLiteral(" where  codigo = ")
                    + QString::number(titles.fieldAsInteger(QStringLiteral("SACADOS"))));
            buyer.open();
        }

        // The addition is claimed around its request and written back in its claim, as the cycle does: the same
        // statements.
        const AdditionKey key { codBordero, aditivo, codigoCedente, area };
        RowClaim claim = claimAdditionRow(db.connection(), key);
        if (!claim.claimed())
            throw std::runtime_error("an addition of the pending selection could not be claimed");
        prepareRequest(rest, login.baseUrl, QStringLiteral("titles/add"), HttpMethod::Post);
        setJsonBody(rest, p.document);
        const QString answer = executeRequest(rest);
        ++result.sent;

        const qsizetype at = answer.indexOf(QLatin1String("UUID"));
        if (at >= 0) {
            writeAdditionBack(db.Upd_Aditivos, key, answer.mid(at + 8, 36), claim.transaction());
            ++result.writtenBack;
        }
        additions.next();
    }
    return result;
}

} // namespace veltrano::bench
