#pragma once

#include "backoffice/Statement.h"
#include "util/BackofficeRows.h"
#include "util/JobFixture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <memory>

namespace exporttest {

using namespace veltrano;

using testutil::activeMerchant;
using testutil::addTitle;
using testutil::buyer;
using testutil::pendingAddition;

// One merchant, one buyer and the additions 1..count of borderô 7, each with `titles` titles numbered from
// n * 10 + 1.
inline void insertAdditions(testutil::JobFixture &f, int count, int titles = 2)
{
    f.rows->insert(activeMerchant(1));
    f.rows->insert(buyer(1));
    for (int n = 1; n <= count; ++n) {
        const DemoAddition a = pendingAddition(7, n, 1);
        f.rows->insert(a);
        for (int t = 1; t <= titles; ++t)
            addTitle(*f.rows, n * 10 + t, a);
    }
}

// The key of addition n of borderô 7, as insertAdditions makes it.
inline AdditionKey keyOf(int number)
{
    return { 7, number, 1, 1 };
}

// uuid and atualizado_web of one addition, as a second reader sees them now.
struct AdditionState {
    QString uuid;
    QString atualizadoWeb;
    bool uuidIsNull = true;
};

inline AdditionState additionState(testutil::JobFixture &f, int bordero, int number)
{
    const SelectedRows rows = selectRows(*f.connection,
        Statement(
            { QStringLiteral("select uuid, atualizado_web from aditivos where cod_bordero = :b and aditivo = :a") })
            .bind(QStringLiteral("b"), qint64(bordero))
            .bind(QStringLiteral("a"), qint64(number)));
    const Row q = rows.first();
    return { q.fieldAsText(QStringLiteral("uuid")), q.fieldAsText(QStringLiteral("atualizado_web")),
        q.fieldIsNull(QStringLiteral("uuid")) };
}

inline QStringList resourcesCalled(const testutil::PlatformSim &sim)
{
    QStringList resources;
    for (const testutil::JournalEntry &e : sim.journal())
        resources << e.path.mid(QStringLiteral("/api/v1/").size());
    return resources;
}

inline int additionsSent(const testutil::PlatformSim &sim)
{
    return int(resourcesCalled(sim).count(QStringLiteral("titles/add")));
}

// The identifier that the stand-in gave in its answer to the n-th "titles/add" (1-based).
inline QString identifierAnswered(const testutil::PlatformSim &sim, int n)
{
    int seen = 0;
    for (const testutil::JournalEntry &e : sim.journal()) {
        if (e.path.endsWith(QLatin1String("titles/add")) && ++seen == n)
            return QJsonDocument::fromJson(e.answer.toUtf8()).object().value(QLatin1String("UUID")).toString();
    }
    return QString();
}

// The identifier the stand-in stored for the n-th "titles/add" (1-based), also when its answer never left.
inline QString identifierStored(const testutil::PlatformSim &sim, int n)
{
    const QList<testutil::JournalEntry> sent = testutil::requestsTo(sim, QStringLiteral("titles/add"));
    if (n > sent.size() || !sent.at(n - 1).processed)
        return QString();
    return QJsonDocument::fromJson(sent.at(n - 1).platformAnswer.toUtf8())
        .object()
        .value(QLatin1String("UUID"))
        .toString();
}

// The clock of the session's pause after a doubt, moved on by the test: advance() lets the pause run out.
class PauseClock {
public:
    explicit PauseClock(testutil::JobFixture &f)
        : m_now(std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now()))
    {
        f.rest->doubtPause.setClock([now = m_now] { return *now; });
    }
    void advance(std::chrono::steady_clock::duration by) { *m_now += by; }

private:
    std::shared_ptr<std::chrono::steady_clock::time_point> m_now;
};

} // namespace exporttest
