#include "app/WindowMain.h"

#include "app/InstallationSettings.h"
#include "app/ProtectedPassword.h"
#include "app/Unit1.h"
#include "app/WindowHost.h"

#include <QApplication>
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
    try {
        const ProtectedPassword passwords(ProtectedPassword::defaultKeyFilePath());
        environment.installation = InstallationSettings::load(homeFolder, passwords);
    } catch (const std::exception &e) {
        QMessageBox::critical(nullptr, QStringLiteral("Integração LedoraWeb 1.0"), QString::fromUtf8(e.what()));
        return 1;
    }

    WindowHost host;
    int status = 0;
    {
        Engine engine(makeJobBody(host));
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
