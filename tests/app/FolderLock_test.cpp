#include "app/folder/FolderLock.h"

#include "util/FileLimits.h"
#include "util/QtPrinters.h"
#include "util/TempDir.h"
#include "util/Utf8Text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using veltrano::FolderLock;

namespace {

using testutil::s;

// The message of the FolderLock::Error that taking the folder's lock throws; empty when the lock was taken.
QString refusalOf(const QString &folder, const QString &mode)
{
    try {
        const FolderLock lock(folder, mode);
    } catch (const FolderLock::Error &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// A second taker, even in the same process (a second open of the file), is refused with who holds the folder;
// once the holder lets go, the next one takes it and writes itself in.
TEST(FolderLock, OneHolderAtATimeAndTheRefusalNamesIt)
{
    testutil::TempDir root;
    const QString folder = root.file(s("made on first use"));
    EXPECT_FALSE(FolderLock::holder(folder).has_value());
    {
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const FolderLock first(folder, s("--run cycle"));
        const std::optional<FolderLock::Holder> holder = FolderLock::holder(folder);
        ASSERT_TRUE(holder.has_value());
        EXPECT_EQ(holder->processId, qint64(::getpid()));
        EXPECT_EQ(holder->mode, s("--run cycle"));
        const QDateTime since = QDateTime::fromString(holder->since, Qt::ISODateWithMs);
        EXPECT_TRUE(since >= before && since <= QDateTime::currentDateTime()) << holder->since.toStdString();
        EXPECT_TRUE(holder->since.contains(QRegularExpression(s("[+-]\\d\\d:\\d\\d$")))) << holder->since.toStdString();

        for (const QString &mode : { s("janela"), s("--headless"), s("--run cycle") })
            EXPECT_EQ(refusalOf(folder, mode),
                s("Outra cópia do Veltrano (processo %1, --run cycle, desde %2) já trabalha com a pasta %3; esta não "
                  "foi iniciada.")
                    .arg(::getpid())
                    .arg(holder->since, folder));
        EXPECT_EQ(FolderLock::holder(folder)->mode, s("--run cycle")) << "a refused taker changed the holder's lines";
    }
    EXPECT_FALSE(FolderLock::holder(folder).has_value()) << "the lock outlived its holder";
    const FolderLock next(folder, s("janela"));
    EXPECT_EQ(FolderLock::holder(folder)->mode, s("janela"));
}

// What a dead holder left in the file does not hold the folder; a holder that has not written its lines yet is
// still a holder, named as unknown.
TEST(FolderLock, TheFileAloneHoldsNothingAndTheLockAloneHoldsTheFolder)
{
    testutil::TempDir folder;
    const QString path = FolderLock::filePathIn(folder.path());
    testutil::writeFileBytes(path, "processo=1\nmodo=--headless\ndesde=2020-01-01T00:00:00.000+00:00\nmais linhas\n");
    {
        const FolderLock lock(folder.path(), s("--headless"));
        const QByteArray lines = testutil::readFileBytes(path);
        EXPECT_EQ(lines.count('\n'), 3) << lines.constData();
        const QByteArray firstLine = "processo=" + QByteArray::number(::getpid()) + '\n';
        EXPECT_TRUE(lines.startsWith(firstLine)) << lines.constData();
    }

    testutil::writeFileBytes(path, "");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock lock { };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    EXPECT_EQ(refusalOf(folder.path(), s("janela")),
        s("Outra cópia do Veltrano (processo desconhecido) já trabalha com a pasta %1; esta não foi iniciada.")
            .arg(folder.path()));
    ::close(fd);
}

// A folder where the lock file cannot be made does not run unguarded: the error names the file and the reason.
TEST(FolderLock, AFolderWhereTheFileCannotBeMadeIsAnError)
{
    testutil::TempDir root;
    const QString folder = root.file(s("somente leitura"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    QString refusal;
    {
        const testutil::UnprivilegedFileAccess asNobody;
        refusal = refusalOf(folder, s("--headless"));
    }
    EXPECT_EQ(refusal,
        s("Não foi possível abrir o arquivo de trava %1/veltrano.lock: Permission denied. Sem ele, duas cópias do "
          "Veltrano poderiam trabalhar com a mesma pasta; esta não foi iniciada.")
            .arg(folder));
    EXPECT_FALSE(QFile::exists(FolderLock::filePathIn(folder)));
}

} // namespace

// The file a copy holds must stay the folder's lock file: deleted, or replaced by another (a copy started then
// would lock the new one and work beside this one), it is told; put back by the holder's own hand it is not.
TEST(FolderLock, ADeletedOrReplacedLockFileIsTold)
{
    testutil::TempDir home;
    const FolderLock lock(home.path(), s("--headless"));
    EXPECT_FALSE(lock.lostProblem().has_value());

    const QString path = FolderLock::filePathIn(home.path());
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(lock.lostProblem().has_value());
    EXPECT_TRUE(lock.lostProblem()->contains(s("foi apagado"))) << lock.lostProblem()->toStdString();

    testutil::writeFileBytes(path, "outro\n");
    ASSERT_TRUE(lock.lostProblem().has_value());
    EXPECT_TRUE(lock.lostProblem()->contains(s("foi trocado por outro"))) << lock.lostProblem()->toStdString();
    EXPECT_TRUE(refusalOf(home.path(), s("janela")).isEmpty()) << "a second copy now takes the new file";
}
