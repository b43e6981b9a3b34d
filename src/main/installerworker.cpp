/*
 * Installs the launcher's own bundle by copying it into a temporary folder beside the installation
 * folder, moving any old installation aside, renaming the copy into place and registering it;
 * uninstalling unregisters and deletes the tree. The old installation stays aside until
 * registration has succeeded, so restoreAside() can rename it back and re-register it after any
 * later failure. Renames use rename(2), which keeps links as links and works only within one file
 * system; that is why every temporary name lies beside the installation folder.
 */
#include "installerworker.h"

#include "constants.h"
#include "fileerror.h"
#include "languagemanager.h"
#include "locations.h"
#include "registrationmanager.h"
#include "updatecheckermanager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Launcher executable relative to a bundle folder, used for the source bundle, the installation
// and the folder moved aside.
const QString launcherInBundle = QStringLiteral("Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2");

QString launcherOf(const QString &bundle)
{
    return QDir(bundle).absoluteFilePath(launcherInBundle);
}

// lstat-like: a dangling link at the path counts as an entry too.
bool entryExists(const QString &path)
{
    // QFileInfo::exists() follows links, so for a link whose target is gone only isSymLink() is
    // true.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// True on success; fails, among other cases, when the two paths are on different file systems.
bool renameEntry(const QString &from, const QString &to)
{
    // rename(2) moves a link itself, never what it points to.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A free name beside the installation folder for the old installation while the new one is put in place.
QString reserveAsideName()
{
    // The template gets a unique random suffix; when the folder cannot be created the result is
    // invalid and an empty name is returned.
    QTemporaryDir reserve(Locations::dirInstallation() + QLatin1String(".XXXXXX"));
    if (!reserve.isValid())
        return QString();
    // Auto-removal is off and the folder is removed by hand, so only the free name is left for
    // renameEntry() to move the old entry to.
    reserve.setAutoRemove(false);
    const QString path = reserve.path();
    QDir().rmdir(path);
    return path;
}

void reapplySchedule()
{
    UpdateCheckerManager *updater = UpdateCheckerManager::instance();
    const UpdateCheckerManager::Frequency frequency = updater->getFrequency();
    // Example: at 10:58:30 the first check is 11:00:30, truncated to 11:00:00, 90 seconds away; at
    // 23:59:10 it becomes 00:01:00, and the next day's weekday is passed.
    if (frequency == UpdateCheckerManager::UNSET) {
        // The first automatic check runs one to two minutes from now, then daily at that time.
        const QDateTime first = QDateTime::currentDateTime().addSecs(120);
        updater->applyChanges(UpdateCheckerManager::DAILY, first.date().dayOfWeek(),
                QTime(first.time().hour(), first.time().minute(), 0));
    } else {
        // Written again so that the schedule names the launcher now installed.
        updater->applyChanges(frequency, updater->getDayOfWeek(), updater->getTime());
    }
}

void runLogged(const QString &program, const QStringList &arguments)
{
    // Failures of the helper program are only logged; the caller goes on either way.
    const Result<> r = runProgramCaptured(program, arguments);
    if (r.isError())
        qWarning().noquote() << r.trace();
}

} // namespace

InstallerWorker::InstallerWorker()
{ }

bool InstallerWorker::osRegister()
{
    // Succeeds without doing anything, as does osUnregister().
    return true;
}

bool InstallerWorker::osUnregister()
{
    return true;
}

void InstallerWorker::setStoresLanguage(bool stores)
{
    m_storesLanguage = stores;
}

void InstallerWorker::confirm()
{ }

bool InstallerWorker::moveIntoPlace(QDir &copy, QDir installation)
{
    return dirRename(copy, installation);
}

void InstallerWorker::fail(const QString &devMessage, const UserMessage &userMessage)
{
    // Each failing path of a start slot calls this once and returns right away, so finished with
    // success false comes only from here.
    qWarning().noquote() << "Installer failed:" << devMessage;
    emit finished(false, devMessage, userMessage);
}

bool InstallerWorker::removeInstallation(const QString &path)
{
    // On failure the error has already gone through fail(), so a false result only tells the
    // caller to return.
    if (removeTree(path))
        return true;
    const FileError error
            = FileError::fromOsNow(QFileInfo(path).absoluteFilePath(), QString(), QFileDevice::UnspecifiedError);
    fail(error.devMessage(), error.userMessage());
    return false;
}

// Puts the old installation back after a failed replacement and has it register and schedule itself again.
void InstallerWorker::restoreAside(const QString &aside)
{
    // Empty means nothing was moved aside, as on a first installation.
    if (aside.isEmpty())
        return;
    const QString installation = Locations::dirInstallation();
    // The installation path is free here: after a failed move into place nothing was put there,
    // and after a failed registration the new copy is removed first.
    if (!renameEntry(aside, installation)) {
        qWarning().noquote() << "Could not move the previous installation back from" << aside;
        return;
    }
    qInfo().noquote() << "Previous installation restored";
    // The restored launcher re-registers only when it is a real file inside a real folder, not one
    // reached through a link.
    if (!QFileInfo(installation).isSymLink() && QFileInfo(launcherOf(installation)).isFile())
        runLogged(launcherOf(installation), { QStringLiteral("--register") });
    UpdateCheckerManager *updater = UpdateCheckerManager::instance();
    // An unset schedule stays unset; a set one is written again so that it refers to the restored
    // launcher.
    if (updater->getFrequency() != UpdateCheckerManager::UNSET)
        updater->applyChanges(updater->getFrequency(), updater->getDayOfWeek(), updater->getTime());
}

void InstallerWorker::startInstallation(QLocale locale)
{
    emit progress(false, tr("Kopírovanie súborov..."), -1);

    // Only the bundle that holds the running launcher is copied: anything else is not known to be ours.
    const QString source = QDir::cleanPath(Locations::dirApp() + QLatin1String("/../../../../.."));
    // Example: if dirApp() is X/Contents/Applications/kavlo2.app/Contents/MacOS, five levels up is
    // X, and X is accepted only if its inner launcher, with links resolved, is the running
    // executable.
    const QString sourceLauncher = QFileInfo(launcherOf(source)).canonicalFilePath();
    const QString running = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    // canonicalFilePath() is empty for a missing file, so a bundle without the launcher also fails
    // here.
    if (sourceLauncher.isEmpty() || sourceLauncher != running) {
        fail(QStringLiteral("The running launcher \"%1\" is not inside a launcher bundle at \"%2\"")
                        .arg(running, source),
                UserMessage(tr("Inštalátor nebol spustený z balíka aplikácie Kavlo 2."),
                        tr("Spustite inštaláciu z pôvodného balíka aplikácie.")));
        return;
    }

    const QString installation = Locations::dirInstallation();
    // Until auto-removal is turned off, every early return deletes this copy.
    QTemporaryDir copy(installation + QLatin1String(".XXXXXX"));
    if (!copy.isValid()) {
        fail(QStringLiteral("Could not create temporary directory: ") + copy.errorString(), UserMessage());
        return;
    }
    // QTemporaryDir creates its folder for the owner only; the installed folder takes the source
    // bundle's permissions instead.
    QFile::setPermissions(copy.path(), QFileInfo(source).permissions());
    const Result<> copied = dirCopy(QDir(source), QDir(copy.path()));
    if (copied.isError()) {
        fail(copied.devMessage(), copied.findUserMessage());
        return;
    }

    // The old installation is moved aside, never deleted before the new one works. Its uninstaller runs
    // from there, with its output kept off this process's standard output.
    QString aside;
    if (entryExists(installation)) {
        aside = reserveAsideName();
        // Both a failed reservation and a failed rename are reported as a rename error on the
        // installation folder; nothing but the temporary copy has changed yet.
        if (aside.isEmpty() || !renameEntry(installation, aside)) {
            const FileError error = FileError::fromOsNow(installation, QString(), QFileDevice::RenameError);
            fail(error.devMessage(), error.userMessage());
            return;
        }
        if (!QFileInfo(aside).isSymLink() && QFileInfo(launcherOf(aside)).isFile()) {
            emit progress(false, tr("Odinštalovanie predchádzajúcej inštalácie..."), -1);
            runLogged(launcherOf(aside), { QStringLiteral("--uninstall"), QStringLiteral("--headless") });
        }
    }

    emit progress(false, tr("Odstraňovanie predchádzajúcej inštalácie..."), -1);
    QDir copyDir(copy.path());
    // The old installation goes back before failing, so the user keeps a working copy.
    if (!moveIntoPlace(copyDir, QDir(installation))) {
        restoreAside(aside);
        fail(QStringLiteral("Could not rename temporary directory \"%1\".").arg(copy.path()), UserMessage());
        return;
    }
    // The temporary path now names nothing, and the copy living at the installation folder must
    // not be removed with the QTemporaryDir.
    copy.setAutoRemove(false);

    emit progress(true, tr("Registrácia aplikácie..."), -1);
    const Result<> registered = RegistrationManager().reg(false);
    if (registered.isError()) {
        // With an old installation to return to, the new one goes; without, it stays installed.
        if (!aside.isEmpty()) {
            removeTree(installation);
            restoreAside(aside);
        }
        fail(registered.devMessage(), registered.findUserMessage());
        return;
    }

    // The language is stored only after successful registration, so a failed installation leaves
    // it alone.
    if (m_storesLanguage)
        LanguageManager::instance()->setLanguage(locale.name());
    reapplySchedule();

    // Failing to delete the old installation is only logged; the installation still counts as
    // successful.
    if (!aside.isEmpty() && !removeTree(aside))
        qWarning().noquote() << "Could not delete the previous installation at" << aside;
    emit finished(true, QString(), UserMessage());
}

void InstallerWorker::startUninstallation()
{
    // The result of unreg is not checked: the folder is removed regardless.
    UpdateCheckerManager::instance()->unregister();
    RegistrationManager().unreg(false);
    emit progress(false, tr("Odstraňovanie predchádzajúcej inštalácie..."), -1);
    if (!removeInstallation(Locations::dirInstallation()))
        return;
    emit finished(true, QString(), UserMessage());
}

void InstallerWorker::startUninstaller(QLocale locale)
{
    const QString installation = Locations::dirInstallation();
    // The installed launcher uninstalls itself in the given language only when it is a real file
    // in a real folder; its failure is logged and the folder is deleted anyway.
    if (!QFileInfo(installation).isSymLink() && QFileInfo(launcherOf(installation)).isFile()) {
        emit progress(false, tr("Odinštalovanie aplikácie Kavlo 2..."), -1);
        runLogged(launcherOf(installation),
                { QStringLiteral("--uninstall"), QStringLiteral("--headless"), QStringLiteral("--language"),
                        locale.bcp47Name() });
    }
    emit progress(false, tr("Odstraňovanie aplikácie Kavlo 2..."), -1);
    if (!removeInstallation(installation))
        return;
    emit finished(true, QString(), UserMessage());
}
