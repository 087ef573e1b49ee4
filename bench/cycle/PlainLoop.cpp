#include "PlainLoop.h"

#include "api/RequestSequence.h"
#include "api/TokenUseCounter.h"
#include "backoffice/BackofficeConnection.h"
#include "backoffice/BackofficeQueries.h"
#include "export/AdditionExport.h"
#include "export/PendingAdditions.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace veltrano::bench {

namespace {

std::runtime_error systemFailure(const char *what, const QString &path)
{
    return std::runtime_error(std::string(what) + " " + path.toStdString() + ": " + std::strerror(errno));
}

// The durable announcement of an addition before its request, and its removal after the outcome is stored.
class AnnouncementFolder {
public:
    explicit AnnouncementFolder(const QString &path)
        : m_path(path)
    {
        if (m_path.isEmpty())
            return;
        QDir().mkpath(m_path);
        m_folder = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_folder < 0)
            throw systemFailure("cannot open", m_path);
    }
    ~AnnouncementFolder()
    {
        if (m_folder >= 0)
            ::close(m_folder);
    }
    AnnouncementFolder(const AnnouncementFolder &) = delete;
    AnnouncementFolder &operator=(const AnnouncementFolder &) = delete;

    void announce(const AdditionKey &key)
    {
        if (m_folder < 0)
            return;
        const QByteArray line = "enviando " + key.text().toUtf8() + '\n';
        const QString path = pathOf(key);
        const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (file < 0)
            throw systemFailure("cannot create", path);
        const bool written = ::write(file, line.constData(), size_t(line.size())) == line.size() && ::fsync(file) == 0;
        ::close(file);
        if (!written || ::fsync(m_folder) != 0)
            throw systemFailure("cannot write", path);
    }

    void remove(const AdditionKey &key)
    {
        if (m_folder >= 0 && ::unlink(QFile::encodeName(pathOf(key)).constData()) != 0)
            throw systemFailure("cannot remove", pathOf(key));
    }

private:
    QString pathOf(const AdditionKey &key) const
    {
        return m_path
            + QStringLiteral("/%1-%2-%3-%4").arg(key.bordero).arg(key.addition).arg(key.merchant).arg(key.area);
    }

    QString m_path;
    int m_folder = -1;
};

} // namespace

PlainLoopResult runPlainLoop(BackofficeQueries &db, RestComponents &rest, const PlatformLogin &login,
    const RegionalSettings &regional, const QList<PreparedAddition> &prepared, const QString &recordFolder)
{
    PlainLoopResult result;
    AnnouncementFolder records(recordFolder);
    Query &additions = db.Aditivos;
    const int count = openPendingAdditions(additions, std::nullopt);
    if (count != prepared.size())
        throw std::runtime_error("the database has " + std::to_string(count)
            + " pending additions, the prepared "
              "requests "
            + std::to_string(prepared.size()));
    renewToken(rest, login, regional);
    ++result.requests;
    TokenUseCounter tokenUses;

    for (const PreparedAddition &p : prepared) {
        tokenUses.countItem([&] {
            renewToken(rest, login, regional);
            ++result.requests;
        });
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
        ++result.requests;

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
        records.announce(key);
        prepareRequest(rest, login.baseUrl, QStringLiteral("titles/add"), HttpMethod::Post);
        setJsonBody(rest, p.document);
        const QString answer = executeRequest(rest);
        ++result.sent;
        ++result.requests;

        const qsizetype at = answer.indexOf(QLatin1String("UUID"));
        if (at >= 0) {
            writeAdditionBack(db.Upd_Aditivos, key, answer.mid(at + 8, 36), claim.transaction());
            ++result.writtenBack;
            records.remove(key);
        }
        additions.next();
    }
    return result;
}

} // namespace veltrano::bench
