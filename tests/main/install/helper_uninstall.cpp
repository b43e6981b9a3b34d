// Uninstalls one product version in a process of its own, for tests of locks held by another process.
//
//   helper_uninstall <product id> <version>
//
// Prints "removed true" when the version is gone, "removed false" when a lock kept it, or "error <trace on one
// line>", and exits with 0, 1 or 2 accordingly.

#include "install/installationmanager.h"
#include "workerthread.h"

#include <QCoreApplication>
#include <iostream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    Result<bool> removed;
    kavlo::test::runOnWorkerThread([&] {
        removed = InstallationManager::instance()->uninstallProductByIdAndVersion(
                args.at(1), QVersionNumber::fromString(args.at(2)), [](bool, QString, int) {});
    });
    if (removed.isError()) {
        std::cout << "error " << removed.trace().replace(QLatin1Char('\n'), QLatin1String(" | ")).toStdString()
                  << std::endl;
        return 2;
    }
    std::cout << "removed " << (removed.value ? "true" : "false") << std::endl;
    return removed.value ? 0 : 1;
}
