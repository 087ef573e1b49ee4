// The connection through the real Firebird server on 127.0.0.1, as an installation uses it. Started by
// scripts/firebird-server (scripts/test does it); without VELTRANO_TEST_FB_HOST these tests skip.

#include "backoffice/BackofficeConnection.h"
#include "backoffice/BackofficeTestSupport.h"
#include "backoffice/DatabaseError.h"
#include "backoffice/Statement.h"
#include "db/DemoDatabase.h"
#include "util/TempDir.h"

#include <QFile>

using namespace veltrano;
using backofficetest::databaseErrorOf;
using backofficetest::openTransactions;
using backofficetest::scalarText;

namespace {

// Fixture for tests that reach Firebird over the network: SetUp reads the host from the
// environment and opens the temporary folder to the server's user, and throughServer() turns both
// into settings. Without a host the skip happens in SetUp, so the test body does not run.
class ServerConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = qEnvironmentVariable("VELTRANO_TEST_FB_HOST");
        if (host.isEmpty())
            GTEST_SKIP() << "VELTRANO_TEST_FB_HOST is not set: start the server with scripts/firebird-server "
                            "(scripts/test does) to run the server tests";
        // The server runs as user firebird: it must be able to create and open files in this folder.
        ASSERT_TRUE(QFile::setPermissions(dir.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup
                | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
        // Only names the file. A test must call DemoDatabase::create before it can attach to it.
        path = dir.file(QStringLiteral("ledora.fdb"));
    }

    // Valid only after SetUp, which fills host and path. Returns a new object at each call, so a
    // test can spoil its copy, as the refused connections below do, without touching the others.
    ConnectionSettings throughServer() const
    {
        ConnectionSettings settings;
        settings.server = host;
        settings.database = path;
        settings.password = qEnvironmentVariable("VELTRANO_TEST_FB_PASSWORD");
        return settings;
    }

    testutil::TempDir dir;
    QString host;
    QString path;
};

} // namespace

// The write-back is committed when execute returns: another attachment, already open, sees it at once.
TEST_F(ServerConnectionTest, WriteBackIsVisibleToASecondConnectionAsSoonAsItReturns)
{
    DemoDatabase::create(throughServer());
    BackofficeConnection agent(throughServer());
    BackofficeConnection checker(throughServer());
    {
        // The writer goes out of scope before the checker reads, so what it wrote must be
        // committed by then to be seen.
        DemoDatabase w(agent);
        DemoMerchant m;
        m.codigo = 3;
        m.nome = QStringLiteral("Cerâmica São Bento");
        m.emailweb = QStringLiteral("financeiro@ceramica.com.br");
        w.insert(m);
        DemoAddition a;
        a.codBordero = 77;
        a.aditivo = 2;
        a.codigoCedente = 3;
        a.area = 1;
        a.atualizadoWeb = QStringLiteral("N");
        w.insert(a);
    }
    // The new row has a null uuid, and in SQL null joined to text is null; coalesce turns it into
    // '-', so the row reads "-/N" before the write-back.
    const QString state = QStringLiteral("select coalesce(uuid, '-') || '/' || atualizado_web from aditivos");
    // This read also attaches the checker before the update runs. The later read therefore shows
    // that an attachment that already existed sees the change.
    EXPECT_EQ(scalarText(checker, state), QStringLiteral("-/N"));

    const Statement writeBack
        = Statement { { QStringLiteral("update aditivos set atualizado_web = 'S', UUID = :UUID"),
                          QStringLiteral(" where cod_bordero = :cod_bordero"),
                          QStringLiteral("   and aditivo = :aditivo"),
                          QStringLiteral("   and codigo_cedente = :codigo_cedente"),
                          QStringLiteral("   and area = :area") } }
              .bind(QStringLiteral("UUID"), QStringLiteral("0b6d9a5e-3c1f-4e2a-8d7b-5f4e3d2c1b0a"))
              .bind(QStringLiteral("cod_bordero"), qint64(77))
              .bind(QStringLiteral("aditivo"), qint64(2))
              .bind(QStringLiteral("codigo_cedente"), qint64(3))
              .bind(QStringLiteral("area"), qint64(1));
    // The result is the number of rows changed: the four key values match the one addition
    // inserted above.
    EXPECT_EQ(executeStatement(agent, writeBack), 1);

    EXPECT_EQ(scalarText(checker, state), QStringLiteral("0b6d9a5e-3c1f-4e2a-8d7b-5f4e3d2c1b0a/S"));
    // Counted from the other attachment, so the agent's own query cannot add a transaction to the
    // count.
    EXPECT_EQ(openTransactions(checker, backofficetest::attachmentId(agent)), 0);
    EXPECT_EQ(scalarText(checker, QStringLiteral("select nome from cedentes")), QStringLiteral("Cerâmica São Bento"));
}

// Wrong credentials and a file the server cannot find: the client's message each time, no attachment kept, and
// every statement tries to connect again.
TEST_F(ServerConnectionTest, RefusedConnectionsGiveTheServersMessage)
{
    DemoDatabase::create(throughServer());

    // The suffix makes the password differ from the right one whatever the environment holds. The
    // other settings stay valid, so the password alone can cause the refusal.
    ConnectionSettings wrongPassword = throughServer();
    wrongPassword.password += QStringLiteral("-wrong");
    ConnectionSettings missingFile = throughServer();
    // The folder exists and is open to the server; only the file is absent.
    missingFile.database = dir.file(QStringLiteral("nao-existe.fdb"));

    struct Case {
        ConnectionSettings settings;
        QString expected;
    };
    const Case cases[] = {
        { wrongPassword, QStringLiteral("Your user name and password are not defined") },
        { missingFile, QStringLiteral("No such file or directory") },
    };
    for (const Case &c : cases) {
        BackofficeConnection connection(c.settings);
        const Statement count({ QStringLiteral("select count(*) from aditivos") });
        // The second attempt must give the same message as the first, which shows that a failed
        // attempt leaves no half-open state that the next statement would use.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const QString message = databaseErrorOf([&] { selectRows(connection, count); });
            EXPECT_TRUE(message.contains(c.expected)) << message.toStdString();
            EXPECT_FALSE(connection.isConnected());
        }
    }

    // The same server and database still accept correct settings after the refusals. The count is
    // 0 because create was called without options and nothing was inserted.
    BackofficeConnection good(throughServer());
    EXPECT_EQ(scalarText(good, QStringLiteral("select count(*) from aditivos")), QStringLiteral("0"));
}
