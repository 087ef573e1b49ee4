#include "app/WindowMain.h"

#include "app/AppSettings.h"
#include "app/CycleEndRecorder.h"
#include "app/InstallationSettings.h"
#include "app/PersistentLog.h"
#include "app/ProtectedPassword.h"
#include "app/Unit1.h"
#include "app/WindowHost.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>

#include <exception>
#include <memory>
#include <optional>

namespace veltrano {

int runWindow(const QString &homeFolder, const JobBodyFactory &makeJobBody)
{
    // QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char programName[] = "veltrano";
    static char *argv[] = { programName, nullptr };
    std::unique_ptr<QApplication> ownApplication;
    if (!QCoreApplication::instance())
        ownApplication = std::make_unique<QApplication>(argc, argv);
    else if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw std::logic_error("runWindow needs a QApplication, not a console application object");
    // The window only hides when closed; the program ends through its menus.
    QApplication::setQuitOnLastWindowClosed(false);

    TForm1::Environment environment;
    environment.homeFolder = homeFolder;
    std::optional<QString> startError;
    try {
        const ProtectedPassword passwords(ProtectedPassword::defaultKeyFilePath());
        environment.installation = InstallationSettings::load(homeFolder, passwords);
        // A settings file that cannot be read ends the program here, not in a window running on defaults.
        AppSettings::LerConf(IniFile(QDir(homeFolder).filePath(AppSettings::fileName())), environment.installation,
            homeFolder, passwords);
    } catch (const std::exception &e) {
        startError = QString::fromUtf8(e.what());
    }

    // The log takes the installation's size and generations, or the defaults when the installation is at fault.
    PersistentLog log(PersistentLog::optionsFor(homeFolder, environment.installation));
    log.scrubber().setInstallationSecrets(environment.installation);
    WindowHost host;
    host.setPersistentLog(&log);
    log.record(PersistentLog::Severity::Info,
        QStringLiteral("Veltrano iniciado com a janela. Pasta do programa: %1. Formas regionais: %2")
            .arg(homeFolder, environment.installation.regional.description()));
    if (startError) {
        host.recordMessageBox(PersistentLog::Severity::Error, *startError);
        QMessageBox::critical(nullptr, QStringLiteral("Integração LedoraWeb 1.0"), *startError);
        return 1;
    }

    int status = 0;
    {
        Engine engine(makeJobBody(host));
        const CycleEndRecorder cycleEnds(engine, host, log, homeFolder);
        TForm1 window(std::move(environment), host, engine);
        QObject::connect(&window, &TForm1::endProgram, qApp, [] { QCoreApplication::exit(0); });
        window.show();
        status = QApplication::exec();
        // A job still waiting for an OK must not keep the engine from stopping.
        host.shutDown();
    }
    return status;
}

} // namespace veltrano
