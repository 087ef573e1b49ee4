#include "gui/WindowMain.h"

#include "app/runtime/AgentRuntime.h"
#include "app/runtime/StopRequest.h"
#include "gui/DesktopKeyring.h"
#include "gui/MainWindow.h"
#include "gui/WindowConsoleControl.h"
#include "gui/WindowHost.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include <unistd.h>

namespace veltrano {

namespace {

QtMessageHandler g_previousMessageHandler = nullptr;

// Qt ends the process with exit(1) right after it reports that the X server went away (the end of the session,
// a display server that died). The program ends in order first, while everything is still in place.
void onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("The X11 connection broke")))
        ProgramEnd::finish(
            QStringLiteral("A conexão com a tela foi perdida (%1); o Integrador está sendo encerrado.").arg(message));
    if (g_previousMessageHandler) {
        g_previousMessageHandler(type, context, message);
    } else {
        const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    }
}

// Qt ends the process with abort() when no platform plugin can open a display (no DISPLAY, no Wayland session, a
// display that refuses the connection). While the application object is made, that end becomes a message the
// operator can act on and exit status 2. Nothing has started yet that would need ending.
QtMessageHandler g_handlerBeforeStart = nullptr;

void onQtMessageWhileStarting(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        if (g_handlerBeforeStart) {
            g_handlerBeforeStart(type, context, message);
        } else {
            const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
            std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        }
        return;
    }
    const auto variable = [](const char *name) {
        const QByteArray value = qgetenv(name);
        return QStringLiteral("%1=%2").arg(
            QLatin1String(name), value.isEmpty() ? QStringLiteral("(vazia)") : QString::fromLocal8Bit(value));
    };
    const QString text = QStringLiteral(
        "Não foi possível abrir a janela do Integrador: não há uma tela à qual se conectar (%1, %2, "
        "%3). Inicie-o dentro de uma sessão gráfica, ou sem janela com --headless. Detalhe do Qt: %4\n")
                             .arg(variable("DISPLAY"), variable("WAYLAND_DISPLAY"), variable("QT_QPA_PLATFORM"),
                                 message.section(QLatin1Char('\n'), 0, 0));
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::_Exit(2);
}

// Wakes the event loop on SIGTERM, SIGINT or SIGHUP.
void drainStopSignals()
{
    char bytes[16];
    while (::read(StopRequest::signalDescriptor(), bytes, sizeof bytes) > 0) { }
}

} // namespace

int runWindow(const QString &homeFolder, const JobBodyFactory &makeJobBody)
{
    // QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char programName[] = "veltrano";
    static char *argv[] = { programName, nullptr };
    std::unique_ptr<QApplication> ownApplication;
    if (!QCoreApplication::instance()) {
        g_handlerBeforeStart = qInstallMessageHandler(onQtMessageWhileStarting);
        ownApplication = std::make_unique<QApplication>(argc, argv);
        qInstallMessageHandler(g_handlerBeforeStart);
    } else if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw std::logic_error("runWindow needs a QApplication, not a console application object");
    // The window only hides when closed; the program ends through its menus.
    QApplication::setQuitOnLastWindowClosed(false);

    AgentRuntime runtime(homeFolder);
    PersistentLog &log = runtime.log();
    WindowHost host;
    host.setPersistentLog(&log);
    host.setConsole(&runtime.engineFeed(), &runtime.alerts());
    log.record(PersistentLog::Severity::Info,
        QStringLiteral("Veltrano iniciado com a janela. Pasta do programa: %1. Formas regionais: %2")
            .arg(homeFolder, runtime.setup().installation.regional.description()));
    // A settings file that cannot be read ends the program here, not in a window running on defaults. Then one
    // copy at a time works with the folder: a second window, or one beside --headless or --run, says which copy
    // has it and ends.
    std::optional<QString> startError = runtime.setupError();
    if (!startError)
        startError = runtime.takeFolderLock(QStringLiteral("janela"));
    if (startError) {
        host.recordMessageBox(PersistentLog::Severity::Error, *startError);
        QMessageBox::critical(nullptr, QStringLiteral("Integração LedoraWeb 1.0"), *startError);
        return 1;
    }

    MainWindow::Environment environment;
    environment.homeFolder = homeFolder;
    environment.installation = runtime.setup().installation;
    environment.keyring = std::make_shared<DesktopKeyring>();
    // A job still waiting for an OK must not keep the engine from stopping.
    const AgentRuntime::Stopping stopping { [&host] { host.shutDown(); }, [&runtime] { runtime.recordEnd(); } };
    return runtime.runEngine(host, makeJobBody, JobEnd::WhenHandled, stopping, [&](AgentRuntime::Running &running) {
        MainWindow window(std::move(environment), host, running.engine);
        QObject::connect(&window, &MainWindow::endProgram, qApp, [] { QCoreApplication::exit(0); });
        QSocketNotifier stopSignals(StopRequest::signalDescriptor(), QSocketNotifier::Read);
        QObject::connect(&stopSignals, &QSocketNotifier::activated, &window, [&window] {
            drainStopSignals();
            window.endOnStopSignal();
        });
        WindowConsoleControl console(window, running.engine, homeFolder);
        if (const std::optional<QString> consoleProblem = runtime.startConsole(console))
            host.recordMessageBox(PersistentLog::Severity::Warning, *consoleProblem);
        g_previousMessageHandler = qInstallMessageHandler(onQtMessage);
        window.show();
        const int status = QApplication::exec();
        qInstallMessageHandler(g_previousMessageHandler);
        running.work.end(); // the console first, then the engine
        return status;
    });
}

} // namespace veltrano
