// Shows the real window on an X display and saves a picture of each of its four pages, for people to look at.
// Run it under a display server, e.g. `xvfb-run -a gui_Screenshots_test`; the pictures go to the folder named by
// VELTRANO_SCREENSHOT_DIR, else to <build folder>/screenshots.

#include "app/runtime/Engine.h"
#include "gui/MainWindow.h"
#include "gui/ToggleSwitch.h"
#include "gui/WindowHost.h"
#include "util/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace veltrano;

namespace {

QString screenshotFolder()
{
    QString named = qEnvironmentVariable("VELTRANO_SCREENSHOT_DIR");
    if (!named.isEmpty())
        return named;
    return QDir(QStringLiteral(VELTRANO_TEST_BUILD_DIR)).filePath(QStringLiteral("screenshots"));
}

TEST(Screenshots, EachPageOfTheMainWindow)
{
    static int argc = 1;
    static char name[] = "gui_Screenshots_test";
    static char *argv[] = { name, nullptr };
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "no X display (platform \"" << QGuiApplication::platformName().toStdString()
                     << "\"): run this test under xvfb-run -a to take the screenshots";

    testutil::TempDir home;
    testutil::TempDir keys;
    testutil::writeFileBytes(home.file(QStringLiteral("Veltrano.ini")),
        "[Geral]\r\nBaseUrl=https://plataforma.example.com/api/v1/\r\n"
        "EmailAut=integracao@example.com\r\nPassAut=segredo\r\nHostLedora=localhost\r\n"
        "BancoLedora=/srv/ledora/quenvar.gdb\r\nAtivarstatus=1\r\n");
    std::vector<QString> messages;
    MainWindow::Environment environment;
    environment.homeFolder = home.path();
    environment.installation.merchantDocumentPreset = QStringLiteral("12345678000195");
    environment.keyFilePath = keys.file(QStringLiteral("secret.key"));
    environment.messageBox = [&](QMessageBox::Icon, const QString &text) { messages.push_back(text); };

    WindowHost host;
    Engine engine([](Job) {});
    MainWindow window(std::move(environment), host, engine);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // What the window shows after a run: the log, its progress and the last document.
    const QString rule(91, u'-');
    for (const QString &line : { QStringLiteral("Lendo tabelas de Aditivos"), QStringLiteral("Retornando Token.."),
             QStringLiteral("Atualizando tabelas de Aditivos"), QStringLiteral("Total de Aditivos Novos: 2"), rule,
             QString(), QStringLiteral("Atualização de Operações Web com Aditivos"),
             QStringLiteral("Total de Operações Com Aditivos  : 0"), rule,
             QStringLiteral("Atualização de Operações Rejeitadas e Aceitas"),
             QStringLiteral("Total de Operações Sem Aditivos  : 0"), rule })
        host.addLogEntry(line);
    host.setProgress(2, 2);
    host.setJsonView(QStringLiteral("{\r\n  \"merchant_document\": \"12345678000195\",\r\n"
                                    "  \"total_amount\": \"1.250,00\",\r\n  \"titles\": [\r\n    {\r\n"
                                    "      \"number\": \"000123-1\",\r\n      \"due_date\": \"2024-04-15\"\r\n"
                                    "    }\r\n  ]\r\n}"));
    QTest::qWait(300);

    const QString folder = screenshotFolder();
    ASSERT_TRUE(QDir().mkpath(folder)) << folder.toStdString();
    auto *pages = window.findChild<QTabWidget *>(QStringLiteral("pages"));
    ASSERT_NE(pages, nullptr);
    const QStringList files = { QStringLiteral("1-servicos.png"), QStringLiteral("2-codigo-json.png"),
        QStringLiteral("3-processos-manual.png"), QStringLiteral("4-configuracoes.png") };
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        QTest::qWait(300);
        // Taken from the display, so the picture is what the X server shows, not an off-screen rendering.
        const QPixmap shot = window.screen()->grabWindow(window.winId());
        ASSERT_EQ(shot.size(), QSize(643, 368) * shot.devicePixelRatio());
        const QString path = QDir(folder).filePath(files[page]);
        ASSERT_TRUE(shot.save(path, "PNG")) << path.toStdString();
        std::cout << "saved " << path.toStdString() << "\n";
    }
    EXPECT_TRUE(messages.empty());
}

} // namespace
