/*
 * Replays prepared requests against the platform while running the cycle's selects, claims and
 * write-backs on the database. For each pending row the addition is marked and committed,
 * announced on disk, held by a second claim, posted, and written back when the answer carries an
 * identifier. This order matters: the mark and the announcement must both be durable before the
 * document leaves. The prepared list is matched to the selection by position, and a mismatch in
 * count or key ends the loop with an exception.
 */
#include "PlainLoop.h"

#include "api/SessionRequests.h"
#include "api/TokenUseCounter.h"
#include "backoffice/BackofficeConnection.h"
#include "export/Addition.h"
#include "export/AdditionDocument.h"
#include "export/PendingAdditions.h"
#include "parties/PartySelections.h"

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

// Writes the bytes straight to a file of the given name, no temporary file; flushed when asked.
void writeStraight(const QString &path, const QByteArray &bytes, int openFlags, mode_t mode, bool flush)
{
    // The caller's flags settle what an existing file means: O_EXCL makes it an error, O_TRUNC
    // empties it.
    const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | openFlags, mode);
    if (file < 0)
        throw systemFailure("cannot create", path);
    // A write that takes fewer bytes than given counts as a failure, and fsync runs only after a
    // full write.
    const bool written
        = ::write(file, bytes.constData(), size_t(bytes.size())) == bytes.size() && (!flush || ::fsync(file) == 0);
    ::close(file);
    if (!written)
        throw systemFailure("cannot write", path);
}

// The durable announcement of an addition before its request, and its removal after the outcome is stored.
class AnnouncementFolder {
public:
    explicit AnnouncementFolder(const QString &path)
        : m_path(path)
    {
        // An empty path leaves the descriptor at -1, which turns announcing and removing into
        // no-ops.
        if (m_path.isEmpty())
            return;
        QDir().mkpath(m_path);
        // The descriptor is kept open because each announcement flushes the folder through it.
        m_folder = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_folder < 0)
            throw systemFailure("cannot open", m_path);
    }
    ~AnnouncementFolder()
    {
        if (m_folder >= 0)
            ::close(m_folder);
    }
    // A copy would close the same descriptor twice.
    AnnouncementFolder(const AnnouncementFolder &) = delete;
    AnnouncementFolder &operator=(const AnnouncementFolder &) = delete;

    void announce(const AdditionKey &key)
    {
        if (m_folder < 0)
            return;
        // With O_EXCL an announcement already there for the same key stops the loop instead of
        // being overwritten.
        writeStraight(pathOf(key), "enviando " + key.text().toUtf8() + '\n', O_EXCL, 0644, true);
        // Flushing the file covers its content but not its name; the new entry in the folder needs
        // a flush of its own.
        if (::fsync(m_folder) != 0)
            throw systemFailure("cannot flush the folder of", pathOf(key));
    }

    void remove(const AdditionKey &key)
    {
        if (m_folder >= 0 && ::unlink(QFile::encodeName(pathOf(key)).constData()) != 0)
            throw systemFailure("cannot remove", pathOf(key));
    }

private:
    QString pathOf(const AdditionKey &key) const
    {
        // Key 12, 3, 45, 1 gives "/12-3-45-1" below the folder.
        return m_path
            + QStringLiteral("/%1-%2-%3-%4").arg(key.bordero).arg(key.addition).arg(key.merchant).arg(key.area);
    }

    QString m_path;
    int m_folder = -1;
};

// Writes an accepted addition's archive file straight to its name: no temporary file, no flush.
void writeArchiveFile(const QString &folder, const PreparedAddition &p)
{
    const QString path = folder
        + QStringLiteral("/Aditivo-%1-%2-%3-%4.adt").arg(p.codBordero).arg(p.aditivo).arg(p.codigoCedente).arg(p.area);
    writeStraight(path, p.archive, O_TRUNC, 0666, false);
}

} // namespace

PlainLoopResult runPlainLoop(BackofficeConnection &db, PlatformSession &rest, const PlatformLogin &login,
    const RegionalSettings &regional, const QList<PreparedAddition> &prepared, const QString &recordFolder,
    const QString &archiveFolder, PlainLogFile *log)
{
    PlainLoopResult result;
    const KeptStatements kept(db); // as the cycle keeps its statements prepared
    AnnouncementFolder records(recordFolder);
    if (!archiveFolder.isEmpty())
        QDir().mkpath(archiveFolder);
    const SelectedRows additions = selectPendingAdditions(db, std::nullopt);
    const int count = additions.size();
    // Checked before the first login, so a list that does not fit costs no request.
    if (count != prepared.size())
        throw std::runtime_error("the database has " + std::to_string(count)
            + " pending additions, the prepared "
              "requests "
            + std::to_string(prepared.size()));
    renewToken(rest, login, regional);
    ++result.requests;
    TokenUseCounter tokenUses;

    for (int row = 0; row < count; ++row) {
        const PreparedAddition &p = prepared.at(row);
        const Row addition = additions.at(row);
        // The lambda runs when the counter asks for a renewal, so those logins enter the request
        // count too.
        tokenUses.countItem([&] {
            renewToken(rest, login, regional);
            ++result.requests;
        });
        const qint64 codBordero = addition.fieldAsInteger(QStringLiteral("COD_BORDERO"));
        const qint64 aditivo = addition.fieldAsInteger(QStringLiteral("ADITIVO"));
        const qint64 codigoCedente = addition.fieldAsInteger(QStringLiteral("CODIGO_CEDENTE"));
        const qint64 area = addition.fieldAsInteger(QStringLiteral("area"));
        // Equal counts do not prove equal order; without this check a row could be marked and
        // written back with another addition's document sent.
        if (codBordero != p.codBordero || aditivo != p.aditivo || codigoCedente != p.codigoCedente || area != p.area)
            throw std::runtime_error("the prepared requests do not follow the pending selection");
        // The result goes unused, since the form is already prepared; the select runs for its cost
        // alone.
        selectActiveMerchant(db, codigoCedente);
        sendRequest(rest, login.baseUrl, { HttpMethod::Post, QStringLiteral("merchant"), p.merchantForm, {} });
        ++result.requests;

        const AdditionKey key { codBordero, aditivo, codigoCedente, area };
        for (const Row title : selectTitlesOfAddition(db, key))
            selectBuyer(db, title.fieldAsInteger(QStringLiteral("SACADOS")));

        // The addition is claimed, marked in flight and committed, then held around its request and written back
        // in that hold, as the cycle does: the same statements.
        RowClaim pending = claimAdditionRow(db, key);
        if (!pending.claimed())
            throw std::runtime_error("an addition of the pending selection could not be claimed");
        // The commit and the release come before the second claim, which takes the same row again.
        markAdditionSending(pending.transaction(), key);
        pending.transaction().commit();
        pending.release();
        records.announce(key);
        RowClaim claim = claimMarkedAddition(db, key, BackofficeConnection::LockWait::None);
        if (!claim.claimed())
            throw std::runtime_error("a marked addition could not be held for its request");
        PlatformRequest document { HttpMethod::Post, QStringLiteral("titles/add"), {}, p.document };
        document.sentAtMostOnce = true;
        const QString answer = sendRequest(rest, login.baseUrl, document).content;
        ++result.sent;
        ++result.requests;

        // The 8 skips the four letters of UUID and four characters after them, as in a closing
        // quote, colon, space and opening quote; 36 is the length of a UUID in text form. An
        // answer without UUID is counted as sent but not as written back, and its announcement
        // stays on disk.
        const qsizetype at = answer.indexOf(QLatin1String("UUID"));
        if (at >= 0) {
            if (!archiveFolder.isEmpty())
                writeArchiveFile(archiveFolder, p);
            writeAdditionBack(claim.transaction(), key, answer.mid(at + 8, 36));
            ++result.writtenBack;
            // Follows the write-back, so a loop that stops between the two still leaves the
            // announcement.
            records.remove(key);
        }
        if (log)
            log->writeLinesOf(row);
    }
    return result;
}

} // namespace veltrano::bench
