/*
 * Turns QtKeychain's asynchronous jobs into blocking calls. read() and write() each prepare a job
 * and hand its ownership to finish(), which returns it once it has succeeded and throws
 * Unavailable otherwise.
 */
#include "gui/DesktopKeyring.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace veltrano {

namespace {

// Runs the job and waits for its end. A job that outlasts the time-out is left to delete itself when the
// keyring finally answers: its callbacks still point at it.
template <class JobType>
std::unique_ptr<JobType> finish(std::unique_ptr<JobType> job, std::chrono::milliseconds timeout, const QString &what)
{
    if (!QCoreApplication::instance())
        throw PasswordKeyring::Unavailable(QStringLiteral("o chaveiro da sessão só é lido pela janela"));
    // The unique_ptr owns the job; with auto-delete on, the job would also delete itself after
    // finishing.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    // The lambda captures locals by reference. With the loop as context object, the connection
    // ends with it, so a late answer cannot reach them.
    QObject::connect(job.get(), &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    job->start();
    // A quit() before exec() has no effect, so a job that finished inside start() must not enter
    // the loop, or it would wait out the whole time-out.
    if (!finished)
        loop.exec();
    if (!finished) {
        job->setAutoDelete(true);
        job.release();
        throw PasswordKeyring::Unavailable(
            QStringLiteral("o chaveiro da sessão não respondeu em %1 s ao %2").arg(timeout.count() / 1000).arg(what));
    }
    if (job->error() != QKeychain::NoError)
        throw PasswordKeyring::Unavailable(
            QStringLiteral("o chaveiro da sessão recusou o %1: %2").arg(what, job->errorString()));
    return job;
}

} // namespace

DesktopKeyring::DesktopKeyring(std::chrono::milliseconds timeout)
    : m_timeout(timeout)
{
}

QString DesktopKeyring::read(const QString &entry) const
{
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(serviceName());
    job->setKey(entry);
    // The returned pointer lives until the end of this statement, so the text is copied out before
    // the job is deleted.
    return finish(std::move(job), m_timeout, QStringLiteral("pedido da senha \"%1\"").arg(entry))->textData();
}

void DesktopKeyring::write(const QString &entry, const QString &password)
{
    auto job = std::make_unique<QKeychain::WritePasswordJob>(serviceName());
    job->setKey(entry);
    job->setTextData(password);
    finish(std::move(job), m_timeout, QStringLiteral("pedido para guardar a senha \"%1\"").arg(entry));
}

} // namespace veltrano
