// Plays the launcher's installer and registration command line for the tests, run from a copy inside a
// staged bundle (.../kavlo2.app/Contents/MacOS/kavlo2):
//   --install --headless [--fail-move | --no-exchange]
//                                           the self-installer (its move failing, or on a file system that
//                                           cannot swap); prints "ok", or "failed", the developer and the
//                                           user message, a line each
//   --uninstall --headless [--language L]   uninstalls; notes where it ran from in $HOME/uninstalled.txt and
//                                           writes to both standard channels, which its caller must keep
//   --uninstaller L                         the installer window's uninstall button with the locale L
//   --register | --unregister               browser registration; exit code 0 or 62
//   --record                                writes only the installation record; prints true or false
#include "foundation/languagemanager.h"
#include "foundation/locations.h"
#include "install/installationfilemanager.h"
#include "install/installerworker.h"
#include "install/registrationmanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <cerrno>
#include <cstdio>
#include <functional>

namespace {

class FailingMoveWorker : public InstallerWorker
{
protected:
    bool moveIntoPlace(QDir &, QDir, QString *) override { return false; }
};

// A file system that cannot swap two entries in one step.
class NoExchangeWorker : public InstallerWorker
{
protected:
    bool exchange(const QString &, const QString &) override
    {
        errno = EINVAL;
        return false;
    }
};

int runWorker(InstallerWorker &worker, const std::function<void()> &start)
{
    bool ok = false;
    QString dev;
    UserMessage user;
    QObject::connect(&worker, &InstallerWorker::finished, [&](bool success, QString d, UserMessage u) {
        ok = success;
        dev = d;
        user = u;
    });
    start();
    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    if (ok)
        out << "ok\n";
    else
        out << "failed\n" << dev << '\n' << user.toString() << '\n';
    return ok ? 0 : 62;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationVersion(QStringLiteral(KAVLO_VERSION));
    const QStringList args = app.arguments().mid(1);

    if (args.size() == 2 && args.at(0) == QLatin1String("--uninstaller")) {
        Locations::installerMode = true;
        InstallerWorker worker;
        return runWorker(worker, [&] { worker.startUninstaller(QLocale(args.at(1))); });
    }
    if (args.contains(QLatin1String("--install"))) {
        Locations::installerMode = true;
        FailingMoveWorker failing;
        NoExchangeWorker noExchange;
        InstallerWorker plain;
        InstallerWorker &worker = args.contains(QLatin1String("--fail-move")) ? failing
                : args.contains(QLatin1String("--no-exchange"))               ? noExchange
                                                                              : plain;
        return runWorker(worker, [&] { worker.startInstallation(QLocale(QStringLiteral("sk_SK"))); });
    }
    if (args.contains(QLatin1String("--uninstall"))) {
        const int language = args.indexOf(QLatin1String("--language"));
        if (language >= 0 && language + 1 < args.size())
            LanguageManager::instance()->setLanguage(args.at(language + 1));
        QFile note(QDir::homePath() + QLatin1String("/uninstalled.txt"));
        if (note.open(QIODevice::Append))
            note.write(QFile::encodeName(QCoreApplication::applicationFilePath()) + '\n');
        note.close();
        std::fputs("old uninstaller on stdout\n", stdout);
        std::fputs("old uninstaller on stderr\n", stderr);
        std::fflush(stdout);
        InstallerWorker worker;
        bool ok = false;
        QObject::connect(
                &worker, &InstallerWorker::finished, [&](bool success, QString, UserMessage) { ok = success; });
        worker.startUninstallation();
        return ok ? 0 : 62;
    }
    if (args.contains(QLatin1String("--register")))
        return RegistrationManager().reg(false).isSuccess() ? 0 : 62;
    if (args.contains(QLatin1String("--unregister")))
        return RegistrationManager().unreg(false).isSuccess() ? 0 : 62;
    if (args.contains(QLatin1String("--record"))) {
        QTextStream(stdout) << (InstallationFileManager().install(false) ? "true\n" : "false\n");
        return 0;
    }
    return 1;
}
