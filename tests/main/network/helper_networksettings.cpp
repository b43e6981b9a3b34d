// Saves or loads network.xml under the HOME it is given, so that tests can run it without root's
// privileges: "save <server> <password>" or "load" (prints type and server).
#include "descriptor/xml/xmldocument.h"
#include "network/networkmanager.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    if (XmlDocument::init().isError())
        return 3;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("save")) {
        NetworkManager::NetworkSettings settings;
        settings.type = NetworkManager::MANUAL;
        settings.server = args.value(2);
        settings.password = args.value(3);
        NetworkManager::instance()->saveSettings(settings);
        return 0;
    }
    if (args.value(1) == QLatin1String("load")) {
        const NetworkManager::NetworkSettings settings = NetworkManager::loadSettings();
        QTextStream(stdout) << settings.type << ' ' << settings.server << '\n';
        return 0;
    }
    return 2;
}
