#include "install/installerworker.h"

#include "foundation/fileerror.h"
#include "foundation/fileoperations.h"
#include "foundation/languagemanager.h"
#include "foundation/locations.h"
#include "foundation/runprogram.h"
#include "install/registrationmanager.h"
#include "install/updatecheckermanager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString launcherInBundle = QStringLiteral("Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2");

QString launcherOf(const QString &bundle)
{
    return QDir(bundle).absoluteFilePath(launcherInBundle);
}

// lstat-like: a dangling link at the path counts as an entry too.
bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool renameEntry(const QString &from, const QString &to)
{
    // rename(2) moves a link itself, never what it points to.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A free name beside the installation folder for the old installation while the new one is put in place.
QString reserveAsideName()
{
    QTemporaryDir reserve(Locations::dirInstallation() + QLatin1String(".XXXXXX"));
    if (!reserve.isValid())
        return QString();
    reserve.setAutoRemove(false);
    const QString path = reserve.path();
    QDir().rmdir(path);
    return path;
}

// Present in a copy while it is being made, and in a replaced installation while it is being removed: a
// leftover holding it is no whole bundle. Hidden, so no copy of a bundle ever carries it.
const QString copyingMarker = QStringLiteral(".kavlo2-copying");

// The names the installer gives its copies and replaced installations: the installation folder's name, a dot
// and six letters or digits.
bool isLeftoverName(const QString &name, const QString &installationName)
{
    static const QRegularExpression random(QStringLiteral("^[A-Za-z0-9]{6}$"));
    return name.startsWith(installationName + QLatin1Char('.'))
            && random.match(name.mid(installationName.size() + 1)).hasMatch();
}

// Whether the running launcher lies in a replaced installation that a newer installer swapped aside.
bool runsFromReplacedInstallation()
{
    const QFileInfo bundle(QDir::cleanPath(Locations::dirApp() + QLatin1String("/../../../../..")));
    const QFileInfo installation(Locations::dirInstallation());
    return QFileInfo(bundle.path()).canonicalFilePath() == QFileInfo(installation.path()).canonicalFilePath()
            && isLeftoverName(bundle.fileName(), installation.fileName());
}

// One installer at a time in the Applications folder: the recovery of leftovers must never take a copy
// that another run is still making. The kernel drops the lock of a killed process.
class ApplicationsLock
{
public:
    explicit ApplicationsLock(const QString &folder)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0)
            return;
        int result;
        do
            result = ::flock(m_fd, LOCK_EX);
        while (result != 0 && errno == EINTR);
        if (result != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~ApplicationsLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Q_DISABLE_COPY_MOVE(ApplicationsLock)
    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

void reapplySchedule()
{
    UpdateCheckerManager *updater = UpdateCheckerManager::instance();
    const UpdateCheckerManager::Frequency frequency = updater->getFrequency();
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
    const Result<> r = runProgramCaptured(program, arguments);
    if (r.isError())
        qWarning().noquote() << r.trace();
}

} // namespace

InstallerWorker::InstallerWorker()
{ }

bool InstallerWorker::osRegister()
{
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

bool InstallerWorker::exchange(const QString &first, const QString &second)
{
    return ::renameat2(AT_FDCWD, QFile::encodeName(first).constData(), AT_FDCWD, QFile::encodeName(second).constData(),
                   RENAME_EXCHANGE)
            == 0;
}

bool InstallerWorker::moveIntoPlace(QDir &copy, QDir installation, QString *previous)
{
    previous->clear();
    const QString from = copy.absolutePath();
    const QString to = installation.absolutePath();
    if (!entryExists(to))
        return dirRename(copy, installation);
    // One step: the installation folder holds the old bundle or the new one, never nothing.
    if (exchange(from, to)) {
        *previous = from;
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // A file system that cannot swap: aside, then in, back to back; a run killed between the two leaves the
    // old bundle for the next run to put back.
    const QString aside = reserveAsideName();
    if (aside.isEmpty() || !renameEntry(to, aside))
        return false;
    if (!renameEntry(from, to)) {
        if (!renameEntry(aside, to))
            qWarning().noquote() << "Could not move the previous installation back from" << aside;
        return false;
    }
    *previous = aside;
    return true;
}

void InstallerWorker::fail(const QString &devMessage, const UserMessage &userMessage)
{
    qWarning().noquote() << "Installer failed:" << devMessage;
    emit finished(false, devMessage, userMessage);
}

bool InstallerWorker::removeInstallation(const QString &path)
{
    if (removeTree(path))
        return true;
    const FileError error
            = FileError::fromOsNow(QFileInfo(path).absoluteFilePath(), QString(), QFileDevice::UnspecifiedError);
    fail(error.devMessage(), error.userMessage());
    return false;
}

Result<> InstallerWorker::copyBundle(const QString &source, const QString &copy)
{
    QFile marker(copy + QLatin1Char('/') + copyingMarker);
    if (!marker.open(QIODevice::WriteOnly))
        return failure(LOC, FileError::fromQtNow(marker, QString()));
    marker.close();
    // The folder stays writable while it is filled; a read-only source gets its mode once the copy is whole.
    const Result<> copied = dirCopy(QDir(source), QDir(copy));
    if (copied.isError())
        return copied;
    if (!marker.remove())
        return failure(LOC, FileError::fromQtNow(marker, QString()));
    struct stat info;
    if (::stat(QFile::encodeName(source).constData(), &info) != 0
            || ::chmod(QFile::encodeName(copy).constData(), info.st_mode & 0777) != 0)
        return failure(LOC, FileError::fromOsNow(copy, QString(), QFileDevice::PermissionsError));
    // Whole on disk before it replaces anything.
    syncFileSystem(copy);
    return success();
}

void InstallerWorker::recoverLeftovers(const QString &installation)
{
    const QFileInfo info(installation);
    const QDir applications = info.dir();
    QStringList complete;
    QStringList incomplete;
    for (const QString &name : applications.entryList(
                 QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (!isLeftoverName(name, info.fileName()))
            continue;
        const QString path = applications.absoluteFilePath(name);
        QStringList top = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        const bool copying = top.removeAll(copyingMarker) > 0;
        top.removeAll(QStringLiteral("Contents"));
        if (!copying && QFileInfo(launcherOf(path)).isFile())
            complete.append(path);
        // Nothing but what a bundle holds at its top: a copy cut short, or a removal cut short.
        else if (top.isEmpty())
            incomplete.append(path);
    }
    if (!entryExists(installation) && !complete.isEmpty()) {
        // The most recently copied one: the installation the killed run was putting in place.
        std::sort(complete.begin(), complete.end(), [](const QString &a, const QString &b) {
            return QFileInfo(launcherOf(a)).lastModified() > QFileInfo(launcherOf(b)).lastModified();
        });
        if (renameEntry(complete.first(), installation)) {
            qInfo().noquote() << "Installation restored from" << complete.first();
            complete.removeFirst();
        }
    }
    for (const QString &path : complete + incomplete) {
        if (removeTree(path))
            qInfo().noquote() << "Leftover of an earlier installation removed:" << path;
        else
            qWarning().noquote() << "Could not remove the leftover" << path;
    }
}

// Puts the old installation back after a failed registration of the new one, and has it register and
// schedule itself again. The new one ends at `previous` and goes.
void InstallerWorker::restorePrevious(const QString &previous)
{
    const QString installation = Locations::dirInstallation();
    if (!exchange(previous, installation)) {
        if (!removeTree(installation) || !renameEntry(previous, installation)) {
            qWarning().noquote() << "Could not move the previous installation back from" << previous;
            return;
        }
    } else if (!removeTree(previous)) {
        qWarning().noquote() << "Could not delete the new installation at" << previous;
    }
    qInfo().noquote() << "Previous installation restored";
    if (!QFileInfo(installation).isSymLink() && QFileInfo(launcherOf(installation)).isFile())
        runLogged(launcherOf(installation), { QStringLiteral("--register") });
    UpdateCheckerManager *updater = UpdateCheckerManager::instance();
    if (updater->getFrequency() != UpdateCheckerManager::UNSET)
        updater->applyChanges(updater->getFrequency(), updater->getDayOfWeek(), updater->getTime());
}

void InstallerWorker::startInstallation(QLocale locale)
{
    emit progress(false, tr("Kopírovanie súborov..."), -1);

    // Only the bundle that holds the running launcher is copied: anything else is not known to be ours.
    const QString source = QDir::cleanPath(Locations::dirApp() + QLatin1String("/../../../../.."));
    const QString sourceLauncher = QFileInfo(launcherOf(source)).canonicalFilePath();
    const QString running = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    if (sourceLauncher.isEmpty() || sourceLauncher != running) {
        fail(QStringLiteral("The running launcher \"%1\" is not inside a launcher bundle at \"%2\"")
                        .arg(running, source),
                UserMessage(tr("Inštalátor nebol spustený z balíka aplikácie Kavlo 2."),
                        tr("Spustite inštaláciu z pôvodného balíka aplikácie.")));
        return;
    }

    const QString installation = Locations::dirInstallation();
    const ApplicationsLock lock(QFileInfo(installation).path());
    if (lock.held())
        recoverLeftovers(installation);

    QTemporaryDir copy(installation + QLatin1String(".XXXXXX"));
    if (!copy.isValid()) {
        fail(QStringLiteral("Could not create temporary directory: ") + copy.errorString(), UserMessage());
        return;
    }
    const Result<> copied = copyBundle(source, copy.path());
    if (copied.isError()) {
        fail(copied.devMessage(), copied.findUserMessage());
        return;
    }

    // The new bundle takes the old one's place in one step; the old one is uninstalled and removed from where
    // it then lies, never before the new one is in place.
    QString previous;
    QDir copyDir(copy.path());
    if (!moveIntoPlace(copyDir, QDir(installation), &previous)) {
        fail(QStringLiteral("Could not rename temporary directory \"%1\".").arg(copy.path()), UserMessage());
        return;
    }
    copy.setAutoRemove(false);

    if (!previous.isEmpty() && !QFileInfo(previous).isSymLink() && QFileInfo(launcherOf(previous)).isFile()) {
        // Its output is kept off this process's standard output.
        emit progress(false, tr("Odinštalovanie predchádzajúcej inštalácie..."), -1);
        runLogged(launcherOf(previous), { QStringLiteral("--uninstall"), QStringLiteral("--headless") });
        // An earlier launcher removes whatever lies at the installation folder in that mode: copy again.
        if (!QFileInfo(launcherOf(installation)).isFile()) {
            qWarning().noquote() << "The previous installation's uninstaller removed the new one; copying again";
            removeTree(installation);
            QTemporaryDir again(installation + QLatin1String(".XXXXXX"));
            const Result<> recopied = again.isValid()
                    ? copyBundle(source, again.path())
                    : failure(LOC, QStringLiteral("Could not create temporary directory: ") + again.errorString());
            if (recopied.isError()) {
                fail(recopied.devMessage(), recopied.findUserMessage());
                return;
            }
            QDir againDir(again.path());
            QString none;
            if (!moveIntoPlace(againDir, QDir(installation), &none)) {
                fail(QStringLiteral("Could not rename temporary directory \"%1\".").arg(again.path()), UserMessage());
                return;
            }
            again.setAutoRemove(false);
        }
    }
    emit progress(false, tr("Odstraňovanie predchádzajúcej inštalácie..."), -1);

    emit progress(true, tr("Registrácia aplikácie..."), -1);
    const Result<> registered = RegistrationManager().reg(false);
    if (registered.isError()) {
        // With an old installation to return to, the new one goes; without, it stays installed.
        if (!previous.isEmpty())
            restorePrevious(previous);
        fail(registered.devMessage(), registered.findUserMessage());
        return;
    }

    if (m_storesLanguage)
        LanguageManager::instance()->setLanguage(locale.name());
    reapplySchedule();

    if (!previous.isEmpty()) {
        // Marked first, so that a removal cut short is never taken for a whole bundle.
        QFile(previous + QLatin1Char('/') + copyingMarker).open(QIODevice::WriteOnly);
        if (!removeTree(previous))
            qWarning().noquote() << "Could not delete the previous installation at" << previous;
    }
    emit finished(true, QString(), UserMessage());
}

void InstallerWorker::startUninstallation()
{
    UpdateCheckerManager::instance()->unregister();
    RegistrationManager().unreg(false);
    emit progress(false, tr("Odstraňovanie predchádzajúcej inštalácie..."), -1);
    // Run by a newer installer from where it swapped this bundle aside: the installation folder holds the
    // newer bundle now, and that installer removes this one.
    if (runsFromReplacedInstallation()) {
        emit finished(true, QString(), UserMessage());
        return;
    }
    if (!removeInstallation(Locations::dirInstallation()))
        return;
    emit finished(true, QString(), UserMessage());
}

void InstallerWorker::startUninstaller(QLocale locale)
{
    const QString installation = Locations::dirInstallation();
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
