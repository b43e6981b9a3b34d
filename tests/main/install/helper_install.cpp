// Installs one product version in a process of its own, for tests of installations across processes.
//
//   helper_install <descriptor file> <descriptor URL> [<stop text>]
//
// The descriptor's bytes are verified as if downloaded from the URL. Prints "progress <text>" for every
// progress report with a text; when a text contains the stop text it prints "stopped" and waits for a line on
// standard input before going on. Ends with "result ok <version folder>", "result none" or
// "result error <trace on one line> || user: <user message> || advice: <its advice>".

#include "descriptor/xml/xmldocument.h"
#include "install/installationmanager.h"
#include "workerthread.h"

#include <QCoreApplication>
#include <QFile>
#include <iostream>
#include <string>

namespace {

void say(const QString &line)
{
    std::cout << line.toStdString() << std::endl;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || XmlDocument::init().isError())
        return 2;
    QFile file(args.at(1));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const Result<PVexoFile> descriptor = VexoFile::loadOnlineFromArray(file.readAll(), QUrl(args.at(2)));
    if (descriptor.isError()) {
        say(QStringLiteral("result error ") + descriptor.trace().replace(QLatin1Char('\n'), QLatin1String(" | ")));
        return 1;
    }
    const QString stopText = args.size() > 3 ? args.at(3) : QString();
    const ProgressCallback progress = [stopText](bool, QString text, int) {
        if (text.isEmpty())
            return;
        say(QStringLiteral("progress ") + text);
        if (!stopText.isEmpty() && text.contains(stopText)) {
            say(QStringLiteral("stopped"));
            std::string line;
            std::getline(std::cin, line);
        }
    };
    int code = 0;
    kavlo::test::runOnWorkerThread([&] {
        const Result<PVexoFile> result = InstallationManager::instance()->installProduct(
                descriptor.value, progress, [](QString, ProgressCallback) { return success(); });
        if (result.isError()) {
            const UserMessage user = result.findUserMessage();
            say(QStringLiteral("result error ") + result.trace().replace(QLatin1Char('\n'), QLatin1String(" | "))
                    + QLatin1String(" || user: ") + user.toString() + QLatin1String(" || advice: ") + user.advice());
            code = 1;
        } else if (!result.value) {
            say(QStringLiteral("result none"));
        } else {
            say(QStringLiteral("result ok ") + result.value->instalationDir());
        }
    });
    return code;
}
