// Installs the product of a descriptor URL in a process of its own, as a launch answered "install and run" with
// "run" remembered would, and ends: like a launch that is over, it leaves no connection to the databases open.
//
//   helper_rememberedinstall <descriptor URL>
//
// The HTTPS test server's root is trusted. Exit code 0 when the launch ended with success, 1 otherwise.

#include "descriptor/xml/xmldocument.h"
#include "launch/launchcontroller.h"
#include "testhttpserver.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    XmlDocument::init();
    LaunchController::registerMetaTypes();
    kavlo::test::TestHttpServer::trustTestRoot();
    bool installed = false;
    {
        LaunchController controller;
        QSignalSpy offer(&controller, &LaunchController::confirmationRequired);
        QSignalSpy finished(&controller, &LaunchController::finished);
        controller.launch({ QString::fromLocal8Bit(argv[1]) }, {});
        if (offer.wait(60000)) {
            const auto infos = offer.first().first().value<QList<LaunchController::LaunchInfo>>();
            controller.confirm(infos.value(0), LaunchController::ConfirmationResponse::InstallAndRun,
                    LaunchController::AutoConfirmation::Run);
            installed
                    = finished.wait(60000) && finished.first().first().value<KavloExitCode>() == KavloExitCode::Success;
        }
    }
    std::puts(installed ? "installed" : "failed");
    return installed ? 0 : 1;
}
