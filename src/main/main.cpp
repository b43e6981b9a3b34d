#include "commandline.h"
#include "descriptor/crypto/tlstrust.h"
#include "descriptor/xml/xmldocument.h"
#include "foundation/languagemanager.h"
#include "foundation/locations.h"
#include "foundation/lockmanager.h"
#include "foundation/logger.h"
#include "install/registrationmanager.h"
#include "launch/kavloexitcode.h"
#include "network/downloadmanager.h"
#include "network/networkmanager.h"
#include "ui/widgets/applicationlook.h"
#include "ui/windows/installerwindow.h"
#include "ui/windows/mainwindow.h"
#include "ui/windows/settings/settingswindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <openssl/crypto.h>
#include <vector>

namespace {
const QString Offscreen = QStringLiteral("offscreen");
// Tried in order: without an X display answering, Qt falls back to drawing nowhere.
char platformOption[] = "-platform";
char platformList[] = "xcb;offscreen";

bool platformChosen()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

bool displayNamed()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void printError(const QString &text)
{
    const QByteArray bytes = (QStringLiteral("kavlo2: ") + text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

QString jsonList(const QStringList &list)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

int noDisplay()
{
    printError(QStringLiteral("no display: this mode shows windows; set DISPLAY (or QT_QPA_PLATFORM)"));
    return static_cast<int>(KavloExitCode::UnknownError);
}

// Registration of the browser integration, or its removal.
int registration(bool unregister, bool system)
{
    RegistrationManager manager;
    const Result<> result = unregister ? manager.unreg(system) : manager.reg(system);
    if (result.isSuccess())
        return static_cast<int>(KavloExitCode::Success);
    qWarning().noquote() << result.trace();
    return static_cast<int>(KavloExitCode::UnknownError);
}

// The installer window, shown or headless; its end (the window closed, or the headless result) ends the run.
int installer(bool install, bool headless)
{
    InstallerWindow window(nullptr);
    window.setHeadlessMode(headless);
    if (install)
        window.install();
    else
        window.uninstall();
    QGuiApplication::setQuitOnLastWindowClosed(true);
    return QApplication::exec();
}

// One update check whose end ends the process with the check's code. The window's destructor joins the
// controllers' threads; then the services' threads stop, so that no static destructor runs beside one of them.
int checkUpdates(bool quiet)
{
    int code = 0;
    {
        MainWindow window(quiet, true, nullptr);
        // On the offscreen platform nobody sees a dialog: an offer is declined and the boxes are logged.
        window.setUnattended(QGuiApplication::platformName() == Offscreen);
        // Started from the event loop: its end, from whichever dialog, then ends that loop with the code.
        QTimer::singleShot(0, &window, &MainWindow::checkUpdates);
        code = QApplication::exec();
    }
    DownloadManager::shutdown();
    LockManager::shutdown();
    return code;
}

QStringList argumentList(int argc, char **argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    return list;
}

} // namespace

// Runs at every end but a crash: main's return, the parser's exits, the direct exits and the fatal path.
// The handler is called directly: on the fatal path the process ends inside the handler, where Qt would
// print a message bare instead of handing it over again.
void onExit()
{
    const QMessageLogContext context(__FILE__, __LINE__, Q_FUNC_INFO, "default");
    Logger::messageHandler(QtWarningMsg, context, QStringLiteral("End"));
}

int main(int argc, char **argv)
{
    std::atexit(onExit);
    // OpenSSL's own exit handler deletes its per-thread keys while a thread that has just finished may not yet
    // have run its thread-local clean-up (QThread::wait returns before it does, Qt's HTTP thread among them):
    // that thread's error state is then lost. Its memory is left to the process's end instead.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
    Logger::installMessageHandler();

    // Which mode is asked for decides, before Qt picks a platform, whether a missing display ends the run.
    CommandLine preview(true);
    const bool parsed = preview.parse(CommandLine::withoutPsnArguments(argumentList(argc, argv)));
    const bool wantsWindow = parsed && preview.needsWindow();
    // Help and version only print: they touch no file, load no XML library and skip the look.
    const bool onlyPrints = parsed && preview.helpOrVersion();
    const bool fallBack = !platformChosen() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (fallBack && wantsWindow && !displayNamed())
        return noDisplay();
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == Offscreen || (!platformChosen() && !displayNamed()))
        Logger::setFatalBoxEnabled(false);

    if (!onlyPrints)
        XmlDocument::init();

    // Qt takes its own options out of whatever it is given: it gets only the options before the first
    // positional argument, so that URIs and application arguments reach the command line unchanged.
    const QStringList arguments = argumentList(argc, argv);
    const qsizetype optionsEnd = CommandLine::optionsEnd(arguments);
    std::vector<char *> qtArguments(argv, argv + optionsEnd);
    if (fallBack)
        qtArguments.insert(qtArguments.begin() + (argc > 0 ? 1 : 0), { platformOption, platformList });
    qtArguments.push_back(nullptr);
    int qtArgc = static_cast<int>(qtArguments.size()) - 1;
    QApplication app(qtArgc, qtArguments.data());
    // What Qt left of the leading options, then the rest as it came.
    const QStringList commandArguments = argumentList(qtArgc, qtArguments.data()) + arguments.mid(optionsEnd);
    if (QGuiApplication::platformName() == Offscreen)
        Logger::setFatalBoxEnabled(false);

    QCoreApplication::setOrganizationName(QStringLiteral("Orvena"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("orvena.sk"));
    QCoreApplication::setApplicationName(QStringLiteral("Kavlo 2"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0.0.4"));
    // The icon, fonts and style sheet are most of a start's own work. A launch applies them only when it is
    // about to show a window: one decided by a remembered choice, or on the offscreen platform, never does.
    if (parsed && !onlyPrints && preview.mode() == CommandLine::Mode::Launch)
        ApplicationLook::defer();
    else if (!onlyPrints)
        ApplicationLook::apply();

    // The launch token and URL passwords never reach the log.
    qWarning().nospace() << "Starting... " << CommandLine::maskedForLog(arguments);

    LanguageManager::instance()->applyLanguageFromConfig();
    if (!onlyPrints)
        NetworkManager::instance()->applySettingsFromConfig();

    CommandLine commandLine(QFileInfo(Locations::dirApp()) != QFileInfo(Locations::dirInstallation(!onlyPrints)));
    commandLine.process(CommandLine::withoutPsnArguments(commandArguments));
    if (fallBack && commandLine.needsWindow() && QGuiApplication::platformName() == Offscreen)
        return noDisplay();
    // Only after the parser: help, version and wrong command lines never pay for loading certificates.
    TlsTrust::apply();

    if (commandLine.hasLanguage()) {
        if (commandLine.system())
            LanguageManager::instance()->setSystemLanguage(commandLine.language());
        else
            LanguageManager::instance()->setLanguage(commandLine.language());
    }

    switch (commandLine.mode()) {
    case CommandLine::Mode::Install: Locations::installerMode = true; return installer(true, commandLine.headless());
    case CommandLine::Mode::Uninstall: return installer(false, commandLine.headless());
    case CommandLine::Mode::Register: std::exit(registration(false, commandLine.system()));
    case CommandLine::Mode::Unregister: std::exit(registration(true, commandLine.system()));
    case CommandLine::Mode::CheckUpdates: return checkUpdates(commandLine.quiet());
    case CommandLine::Mode::Launch: {
        qInfo().noquote() << "Launch of" << jsonList(CommandLine::maskedForLog(commandLine.uris())) << "with"
                          << commandLine.applicationArguments().size() << "application arguments";
        MainWindow window(false, false, nullptr);
        // On the offscreen platform nobody sees a dialog: only what a remembered choice decides is launched.
        window.setUnattended(QGuiApplication::platformName() == Offscreen);
        window.launch(commandLine.uris(), commandLine.applicationArguments());
        const int code = QApplication::exec();
        ApplicationLook::beforeApplicationEnds();
        return code;
    }
    case CommandLine::Mode::Settings: {
        SettingsWindow window;
        window.show();
        // The program ends with the window; the window refuses to close while a page's work runs.
        QGuiApplication::setQuitOnLastWindowClosed(true);
        return app.exec();
    }
    }
    return static_cast<int>(KavloExitCode::UnknownError);
}
