/*
 * Manages the product store under the config folder, with one folder per product id and, inside
 * it, one folder per version holding the offline descriptor "<name>.xml". Installation takes an
 * install lock on the version folder and builds the version in a unique "<version>.<6>.tmp" folder
 * beside it. Each archive is downloaded, checked against its SHA-256 digest and extracted, then
 * the descriptor is written and the folder is renamed into place. Removal moves a version aside to
 * a ".del" name through the lock manager, then deletes it. Loaded descriptors and external lookups
 * are cached under m_mutex, and the cleanAll result is stored as the "dirty" setting that
 * cleanAllIfNeeded reads.
 */
#include "install/installationmanager.h"

#include "foundation/database.h"
#include "foundation/fileoperations.h"
#include "foundation/interruptedexception.h"
#include "foundation/locations.h"
#include "install/archiveextractor.h"
#include "install/desktopintegrationmanager.h"
#include "install/hashingdevice.h"
#include "network/downloadmanager.h"
#include "network/urlutils.h"
#include "network/vexomanager.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace {

// The product folder's name, or a null string when the id names no product. The id becomes a path: whatever
// could climb out of the store or confuse a listing is refused rather than mended.
QString productFolderName(const QString &id)
{
    // Control characters make the whole id unusable and are not stripped, so "a\nb" gives a null
    // string.
    for (const QChar c : id) {
        if (c.category() == QChar::Other_Control)
            return QString();
    }
    // Slashes of either kind are dropped, so "a/b" and "a\\b" both map to the folder "ab".
    // installedCopy tells such ids apart.
    QString name = id;
    name.remove(QLatin1Char('/'));
    name.remove(QLatin1Char('\\'));
    // Checked after stripping: an id of "/" becomes empty and "./" becomes ".", and both are
    // refused.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    // Names the store's own rules hide (listings skip hidden entries) or delete (clean-up takes them for
    // leftovers of installations and removals): such a product could never be seen, kept or run.
    if (name.startsWith(QLatin1Char('.')) || name.endsWith(QLatin1String(".del"))
            || name.endsWith(QLatin1String(".tmp")))
        return QString();
    // A plain id such as "sk.orvena.kavlo2" comes back unchanged, which getAllInstalledVexoFiles
    // and uninstallAllProducts use to spot folders no id maps to.
    return name;
}

// A folder that does not exist yields an empty list, so callers need no existence check.
QStringList listFolders(const QString &dir)
{
    // Folders and links to folders, no hidden entries, by name without regard to case.
    return QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

// Six random letters and digits, the unique part of transient names.
QString randomPart()
{
    // sizeof alphabet - 1 leaves out the terminating NUL, so bounded() draws from the 62 letters
    // and digits only.
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString text;
    for (int i = 0; i < 6; ++i)
        text += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))]);
    return text;
}

// A new empty folder named `prefix` + "." + six random characters + `suffix`; a null string when none can be
// made. mkdir fails on a taken name, so two processes never share one. A clean-up of another process may
// remove the empty parent folder at any moment until this folder is in it: the parent is then made again.
QString makeUniqueFolder(const QString &prefix, const QString &suffix)
{
    // Each attempt draws a fresh random part. Collisions with names already taken use up attempts,
    // and after 100 failures the result is null.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = prefix + QLatin1Char('.') + randomPart() + suffix;
        if (QDir().mkdir(path))
            return path;
        // ENOENT is taken to mean the parent folder is gone. It is made again and the loop retries
        // with a new name, which costs one attempt.
        if (errno == ENOENT && QDir().mkpath(QFileInfo(path).path()))
            continue;
        // Any other error ends at once and leaves errno set, which installProduct reads right
        // after a null result.
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

// A folder removed with everything in it when the owner goes, unless released.
class ScopedTree
{
public:
    // An empty path owns nothing, so the destructor removes nothing.
    explicit ScopedTree(QString path = QString()) : m_path(std::move(path)) { }
    ~ScopedTree()
    {
        if (!m_path.isEmpty())
            removeTree(m_path);
    }
    Q_DISABLE_COPY_MOVE(ScopedTree)
    const QString &path() const { return m_path; }
    // Called once the folder has been renamed into its final place, so the installed version is
    // not deleted with the scope.
    void release() { m_path.clear(); }

private:
    QString m_path;
};

// "<version>.<6>.tmp" (an installation's folder) or "<version>.<6>.tmp.<6>" (its download file).
const QRegularExpression &installLeftoverPattern()
{
    // Group 1 is the version text and group 2 the optional download suffix. "1.2.aB3xY9.tmp" gives
    // "1.2" and an empty group 2, while "1.2.aB3xY9.tmp.q1w2e3" gives "1.2" and ".q1w2e3".
    static const QRegularExpression pattern(QStringLiteral("^(.+)\\.[^/]{6}\\.tmp(\\.[^/]{6})?$"));
    return pattern;
}

// Sleeps about a second, waking early when the thread is asked to stop.
void waitASecond()
{
    // Ten naps of 100 ms, with the interruption request checked before each one.
    for (int i = 0; i < 10 && !QThread::currentThread()->isInterruptionRequested(); ++i)
        QThread::msleep(100);
}

} // namespace

// Installing this id hands the unpacked files to postInstall and never moves a version into the
// store.
const QString InstallationManager::LauncherProductId = QStringLiteral("sk.orvena.kavlo2");

// Only canonical spellings count. "1.2" passes, but "01.2" and "1.2a" parse to 1.2, differ from
// the text after toString() and give a null version. Folder names like "1.2.aB3xY9.tmp" are also
// not versions.
QVersionNumber parseVersionNumber(QString text)
{
    const QVersionNumber version = QVersionNumber::fromString(text);
    // Leading zeros, signs, blanks, trailing text and segments out of range all fail the round trip.
    if (version.isNull() || version.toString() != text)
        return QVersionNumber();
    return version;
}

// Built on the first call and never deleted. Initialisation of a function-local static is
// thread-safe in C++11 and later.
InstallationManager *InstallationManager::instance()
{
    static InstallationManager *const manager = new InstallationManager;
    return manager;
}

InstallationManager::InstallationManager(QObject *parent) : QObject(parent)
{ }

// The swaps leave both caches empty under the lock. The old entries die with the locals after the
// locker has been released.
void InstallationManager::clearCache()
{
    // Released outside the mutex: the last reference to a descriptor unlocks its folder in the lock database.
    QMap<QString, InstalledCopy> installed;
    QMap<QString, Result<PVexoFile>> external;
    {
        QMutexLocker locker(&m_mutex);
        installed.swap(m_installedCache);
        external.swap(m_externalCache);
    }
}

QString InstallationManager::dirProducts() const
{
    return Locations::dirConfig() + QLatin1String("/products");
}

// Null when the id maps to no folder name. Callers test with isEmpty, which also covers that case.
QString InstallationManager::dirProductById(QString id) const
{
    const QString name = productFolderName(id);
    if (name.isNull())
        return QString();
    return dirProducts() + QLatin1Char('/') + name;
}

// For example, id "sk.orvena.kavlo2" and version 2.1 give
// "<config>/products/sk.orvena.kavlo2/2.1".
QString InstallationManager::dirProductByIdAndVersion(const QString &id, const QVersionNumber &version) const
{
    const QString productDir = dirProductById(id);
    if (productDir.isEmpty() || version.isNull())
        return QString();
    return productDir + QLatin1Char('/') + version.toString();
}

// The file is named after the id's folder name, such as ".../2.1/sk.orvena.kavlo2.xml".
// installedCopy compares that base name when no id is given.
QString InstallationManager::fileOfflineDescriptor(const QString &id, const QVersionNumber &version) const
{
    const QString versionDir = dirProductByIdAndVersion(id, version);
    if (versionDir.isEmpty())
        return QString();
    return versionDir + QLatin1Char('/') + productFolderName(id) + QLatin1String(".xml");
}

// Names ending in ".del" or ".tmp" are leftovers of removals and installations and are skipped.
// With withVersions, a product counts only if at least one canonical version folder is in it.
QStringList InstallationManager::listProducts(bool withVersions)
{
    QStringList products;
    for (const QString &name : listFolders(dirProducts())) {
        if (name.endsWith(QLatin1String(".del")) || name.endsWith(QLatin1String(".tmp")))
            continue;
        if (withVersions && listVersions(dirProducts() + QLatin1Char('/') + name).isEmpty())
            continue;
        products.append(name);
    }
    // By UTF-16 code units, capitals first.
    std::sort(products.begin(), products.end());
    return products;
}

// Unsorted, in listing order. Names that fail parseVersionNumber are ignored, including ".tmp" and
// ".del" leftovers.
QList<QVersionNumber> InstallationManager::listVersions(const QString &productDir)
{
    QList<QVersionNumber> versions;
    for (const QString &name : listFolders(productDir)) {
        const QVersionNumber version = parseVersionNumber(name);
        if (!version.isNull())
            versions.append(version);
    }
    return versions;
}

// Highest version by QVersionNumber::compare. It is null when the id is invalid or no version
// folder exists.
QVersionNumber InstallationManager::findLatestInstalledProductVersion(const QString &id)
{
    const QString productDir = dirProductById(id);
    if (productDir.isEmpty())
        return QVersionNumber();
    QVersionNumber latest;
    for (const QVersionNumber &version : listVersions(productDir)) {
        if (QVersionNumber::compare(version, latest) > 0)
            latest = version;
    }
    return latest;
}

// A null version asks for the newest installed one. A success holding a null pointer means "not
// installed" and is kept distinct from an error.
Result<PVexoFile> InstallationManager::getInstalledVexoFileById(const QString &id, const QVersionNumber &version)
{
    if (version.isNull()) {
        const QVersionNumber latest = findLatestInstalledProductVersion(id);
        if (latest.isNull())
            return success(PVexoFile());
        return getInstalledVexoFileById(id, latest);
    }
    const QString file = fileOfflineDescriptor(id, version);
    if (file.isEmpty())
        return success(PVexoFile());
    return installedCopy(file, id);
}

// Results are cached by descriptor path, together with the id the descriptor holds. A null id is
// passed only by getAllInstalledVexoFiles and skips the caller check, but the folder rule below
// applies instead.
Result<PVexoFile> InstallationManager::installedCopy(const QString &file, const QString &id)
{
    // Ids such as "a/b" and "ab" share a product folder, and so a copy: each sees only its own.
    const auto mismatch = [&](const QString &heldId) -> Result<PVexoFile> {
        return failure<PVexoFile>(LOC,
                QStringLiteral("The offline descriptor \"%1\" belongs to the product \"%2\", not to \"%3\"")
                        .arg(file, heldId, id));
    };
    {
        QMutexLocker locker(&m_mutex);
        const auto cached = m_installedCache.constFind(file);
        if (cached != m_installedCache.constEnd()) {
            // The cached copy belongs to a different id that shares the same folder name.
            if (!id.isNull() && cached->id != id)
                return mismatch(cached->id);
            return cached->result;
        }
    }

    // A missing descriptor is reported as not installed and is not cached, so a later installation
    // is found.
    if (!QFileInfo::exists(file))
        return success(PVexoFile());

    // Loaded outside the guard: loading takes a use lock in the lock database, which may wait.
    Result<PVexoFile> result = VexoFile::loadOfflineFromFile(file, false);
    // Errors and empty results return uncached, so the next call loads the file again.
    if (result.isError() || !result.value)
        return result;
    const QString heldId = result.value->id();
    if (!id.isNull() && heldId != id)
        return mismatch(heldId);
    // Without an id, the held id must map to this folder. A descriptor "ab/1.0/ab.xml" holding
    // "a/b" passes, since both give "ab", while one holding "xy" fails.
    if (id.isNull() && productFolderName(heldId) != QFileInfo(file).completeBaseName()) {
        return failure<PVexoFile>(LOC,
                QStringLiteral("The offline descriptor \"%1\" holds the product \"%2\" of another folder")
                        .arg(file, heldId));
    }

    QMutexLocker locker(&m_mutex);
    // A lookup on another thread may have come first; every caller gets the one that is kept. The one let go
    // here is released after the guard, with `result`.
    auto cached = m_installedCache.constFind(file);
    if (cached == m_installedCache.constEnd())
        cached = m_installedCache.insert(file, InstalledCopy{ heldId, result });
    if (!id.isNull() && cached->id != id)
        return mismatch(cached->id);
    return cached->result;
}

Result<PVexoFile> InstallationManager::getInstalledVexoFile(const QUrl &url)
{
    // An unknown URL yields an empty id and a success holding no file.
    const QString id = VexoManager::instance()->productIdByProductUrl(url);
    if (id.isEmpty())
        return success(PVexoFile());
    return instance()->getInstalledVexoFileById(id, QVersionNumber());
}

// Each folder that is itself a valid id, and each canonical version in it. One broken copy is
// logged and left out and does not hide the others.
QList<PVexoFile> InstallationManager::getAllInstalledVexoFiles()
{
    QList<PVexoFile> files;
    for (const QString &name : listFolders(dirProducts())) {
        const QString productDir = dirProductById(name);
        // A folder whose name is no product id (".." cannot be listed, control characters can).
        if (productDir.isEmpty() || productFolderName(name) != name)
            continue;
        for (const QVersionNumber &version : listVersions(productDir)) {
            const Result<PVexoFile> found = installedCopy(fileOfflineDescriptor(name, version), QString());
            if (found.isError()) {
                qWarning().noquote() << failure(LOC,
                        QStringLiteral("Installed version \"%1\" left out")
                                .arg(dirProductByIdAndVersion(name, version)),
                        found)
                                                .trace();
            } else if (found.value)
                files.append(found.value);
        }
    }
    return files;
}

QString InstallationManager::findExternalProduct(const QString &)
{
    // Returns a null string for every name.
    return QString();
}

Result<PVexoFile> InstallationManager::getExternalVexoFile(const QUrl &url)
{
    const QString id = UrlUtils::getProductId(url);
    if (id.isEmpty())
        return success(PVexoFile());
    return getExternalVexoFileById(id);
}

Result<PVexoFile> InstallationManager::getExternalVexoFileById(const QString &id)
{
    // The first lookup of each id caches a success holding no file, and every later lookup returns
    // that cached entry.
    QMutexLocker locker(&m_mutex);
    const auto cached = m_externalCache.constFind(id);
    if (cached != m_externalCache.constEnd())
        return *cached;
    const Result<PVexoFile> none = success(PVexoFile());
    m_externalCache.insert(id, none);
    return none;
}

QList<PVexoFile> InstallationManager::getAllExternalVexoFiles()
{
    return QList<PVexoFile>();
}

// The steps run in a fixed order. The id and version are checked, the install lock is taken, and
// an already loadable copy is returned. A broken folder is removed, then the version is built in a
// temporary folder, renamed into place, integrated into the desktop and passed to postInstall.
// Every early return deletes the temporary folder through ScopedTree.
Result<PVexoFile> InstallationManager::installProduct(
        PVexoFile file, ProgressCallback progress, PostInstall postInstall)
{
    checkInterruption();
    const QString id = file->id();
    const QString productDir = dirProductById(id);
    const QString versionDir = dirProductByIdAndVersion(id, file->version());
    // Nothing may be created for an id that is no folder name: an empty path means the working folder.
    if (productDir.isEmpty()) {
        return Result<PVexoFile>(LOC,
                QStringLiteral("Invalid product id \"%1\": the product store cannot hold a product of that name")
                        .arg(id),
                UserMessage(tr("Produkt \"%1\" nemožno nainštalovať: jeho identifikátor nie je platný.").arg(id),
                        QString()));
    }
    if (versionDir.isEmpty())
        return failure<PVexoFile>(LOC, QStringLiteral("Invalid product version of \"%1\"").arg(id));

    progress(true, tr("Prebieha inštalácia produktu %1...").arg(file->name()), -2);
    progress(false, tr("Čakanie na ukončenie inej inštalácie."), -1);

    // Declared before the temporary folder: released after it is gone.
    QSharedPointer<LockManager::Lock> lock;
    // An error from the lock manager ends the installation. A null lock means another holder, so
    // the loop waits about a second and checks for an interruption before trying again.
    for (;;) {
        const Result<QSharedPointer<LockManager::Lock>> r = LockManager::instance()->lockInstallLock(versionDir);
        if (r.isError())
            return failure<PVexoFile>(LOC, QStringLiteral("Could not get installation lock"), r);
        if (r.value) {
            lock = r.value;
            break;
        }
        waitASecond();
        checkInterruption();
    }

    progress(false, tr("Príprava inštalácie."), -1);

    // Checked only once the lock is held: another process may have finished this version
    // meanwhile, and its copy is then returned with nothing downloaded.
    const Result<PVexoFile> installed = getInstalledVexoFileById(id, file->version());
    if (installed.isSuccess() && installed.value)
        return installed;

    // A folder without a loadable copy is replaced, but never while another process uses it.
    if (QFileInfo::exists(versionDir) || QFileInfo(versionDir).isSymLink()) {
        // A false value means the folder could not be moved away, and it is reported as in use.
        const Result<bool> removed = removeVersionFolder(versionDir, lock);
        if (removed.isError())
            return failure<PVexoFile>(
                    LOC, QStringLiteral("Could not delete directory \"%1\"").arg(versionDir), removed);
        if (!removed.value)
            return failure<PVexoFile>(LOC, QStringLiteral("Could not delete directory \"%1\": in use").arg(versionDir));
    }

    // Reported with the reason of the call that failed: a later call would leave errno of its own.
    if (std::error_code error;
            !std::filesystem::create_directories(QFile::encodeName(productDir).toStdString(), error) && error) {
        return failure<PVexoFile>(LOC,
                FileError::fromPosix(productDir, error.value(), QStringLiteral("Could not create the product folder"),
                        QFileDevice::WriteError));
    }
    // Made beside the version folder, inside the product folder, so the final rename stays in one
    // folder.
    ScopedTree temp(makeUniqueFolder(versionDir, QStringLiteral(".tmp")));
    if (temp.path().isEmpty()) {
        // Read first, before any other call can overwrite the errno left by makeUniqueFolder.
        const int code = errno;
        return Result<PVexoFile>(LOC,
                QStringLiteral("Could not create temporary directory: ") + kavlo::utils::osErrorAsString(code, true),
                UserMessage(),
                failure(LOC, FileError::fromPosix(productDir, code, QString(), QFileDevice::WriteError)));
    }

    for (const VexoFile::Resource &resource : file->resources()) {
        checkInterruption();
        const QString url = resource.href().toString();
        // Downloaded code never runs unchecked: an archive without a digest is not even downloaded.
        const QByteArray expected = QByteArray::fromBase64(resource.sha256().toLatin1());
        const UserMessage corrupt(tr("Súbor \"%1\" je poškodený.").arg(url), QString());
        if (resource.sha256().isEmpty()) {
            return Result<PVexoFile>(LOC, QStringLiteral("No SHA-256 digest for the archive \"%1\"").arg(url),
                    UserMessage(
                            tr("Popisný súbor produktu neuvádza kontrolný súčet archívu \"%1\".").arg(url), QString()));
        }

        // The path holds no "XXXXXX", so QTemporaryFile appends ".XXXXXX". The download lands
        // beside the temporary folder as "<version>.<6>.tmp.<6>", the name group 2 of the leftover
        // pattern matches.
        QTemporaryFile download(temp.path());
        if (!download.open()) {
            return Result<PVexoFile>(LOC, QStringLiteral("Could no create temporary file: ") + download.errorString(),
                    UserMessage(), failure(LOC, FileError::fromQtNow(download, QString())));
        }
        progress(false, tr("Sťahovanie archívu \"%1\".").arg(url), 0);
        // The download is written through this device, whose result() is compared with the
        // expected digest after the transfer.
        HashingDevice hashing(&download);
        hashing.open(QIODevice::WriteOnly);
        // The callback is copied into the lambda by value, so the lambda holds its own copy.
        const ProgressCallback report = progress;
        const Result<DownloadManager::Headers> got = DownloadManager::instance()->get(resource.href(), &hashing,
                [report](const QUuid &, const QString &, DownloadManager::State, double percent) {
                    report(false, QString(), static_cast<int>(percent));
                });
        const bool flushed = download.flush();
        // errno is saved straight after the flush. EIO stands in when the flush failed without
        // setting errno.
        const int flushErrno = errno != 0 ? errno : EIO;
        // A write that failed (typically a full disk) is reported as such, naming the file and the reason.
        if (hashing.writeErrno() != 0 || !flushed) {
            download.close();
            const FileError written
                    = FileError::fromPosix(download.fileName(), flushed ? hashing.writeErrno() : flushErrno,
                            QStringLiteral("Writing the download"), QFileDevice::WriteError);
            return Result<PVexoFile>(
                    LOC, QString(), UserMessage(QString(), tr("Skontrolujte miesto na disku.")), failure(LOC, written));
        }
        // The digest is checked only after a successful transfer, and a mismatch is reported as a
        // corrupt file.
        if (got.isSuccess() && hashing.result() != expected) {
            download.close();
            return Result<PVexoFile>(LOC, QString(), corrupt);
        }
        // Closing keeps the file on disk under its name, so the extractor can still open it.
        download.close();
        // A transfer cut short by the interruption is the interruption, not a failed download.
        if (DownloadManager::isInterruption(got))
            throw InterruptedException();
        if (got.isError()) {
            return Result<PVexoFile>(LOC, QString(),
                    UserMessage(tr("Nepodarilo sa otvoriť súbor \"%1\".").arg(url),
                            QStringLiteral("Skontrolujte svoje pripojenie na internet, prípadne proxy nastavenia v "
                                           "nastaveniach aplikácie\nKavlo 2 v časti Sieťové nastavenia, alebo "
                                           "skontrolujte miesto na disku.")),
                    got);
        }
        checkInterruption();

        ArchiveExtractor extractor(download.fileName());
        progress(false, tr("Rozbaľovanie archívu \"%1\".").arg(url), -1);
        // Every resource unpacks into the same temporary folder, so later archives add to or
        // overwrite earlier ones.
        const Result<> extracted = extractor.extract(QDir(temp.path()));
        if (extracted.isError()) {
            return Result<PVexoFile>(LOC, QString(),
                    UserMessage(
                            tr("Nepodarilo sa rozbaliť archív \"%1\"").arg(url), tr("Skontrolujte miesto na disku.")),
                    extracted);
        }
    }
    checkInterruption();

    // The launcher's files go to postInstall straight from the temporary folder, which ScopedTree
    // deletes on return. The success holds no file.
    if (id == LauncherProductId) {
        const Result<> step = postInstall(temp.path(), progress);
        if (step.isError())
            return failure<PVexoFile>(LOC, step);
        progress(false, QLatin1String(""), 100);
        progress(true, tr("Inštalácia produktu úspešne ukončená."), -2);
        return success(PVexoFile());
    }

    // The descriptor is written into the temporary folder. The second path is where it will sit
    // once the folder is renamed.
    const QString offlineName = QFileInfo(fileOfflineDescriptor(id, file->version())).fileName();
    const Result<PVexoFile> offline = file->convertAndSaveOfflineFile(
            temp.path() + QLatin1Char('/') + offlineName, versionDir + QLatin1Char('/') + offlineName);
    if (offline.isError())
        return offline;

    // One flush of the whole tree before it becomes visible: after a crash the version is either absent or
    // complete on disk.
    syncFileSystem(temp.path());
    QDir source(temp.path());
    // Refuses to rename onto a version folder that appeared in the meantime.
    if (QFileInfo::exists(versionDir) || !dirRename(source, QDir(versionDir)))
        return failure<PVexoFile>(LOC, QStringLiteral("Could not rename temporary directory \"%1\".").arg(temp.path()));
    // Only after the rename, so the installed version is not deleted when the scope ends.
    temp.release();

    // The newest version is read after the rename and includes this one. Installing 1.5 while 2.0
    // exists compares below zero and leaves the shortcuts alone, while installing 2.0 replaces
    // them.
    const QVersionNumber latest = findLatestInstalledProductVersion(id);
    if (latest.isNull() || QVersionNumber::compare(offline.value->version(), latest) >= 0) {
        DesktopIntegrationManager integration;
        const Result<> removed = integration.uninstall(id);
        if (removed.isError())
            qWarning().noquote() << removed.trace();
        const Result<> placed = integration.install(offline.value);
        if (placed.isError())
            qWarning().noquote() << placed.trace();
    }

    // The result of postInstall is ignored here, unlike on the launcher path.
    postInstall(versionDir, progress);
    progress(false, QLatin1String(""), 100);
    progress(true, tr("Inštalácia produktu úspešne ukončená."), -2);
    return offline;
}

Result<bool> InstallationManager::removeVersionFolder(
        const QString &versionDir, const QSharedPointer<LockManager::Lock> &ownLock)
{
    // Nothing to move (the product folder may be gone too): removed already.
    if (!QFileInfo::exists(versionDir) && !QFileInfo(versionDir).isSymLink())
        return success(true);
    // The empty folder "<versionDir>.<6>.del" reserves a unique name. The tree moves to that name
    // plus ".del" and the reservation is dropped afterwards.
    const QString reservation = makeUniqueFolder(versionDir, QStringLiteral(".del"));
    if (reservation.isEmpty()) {
        return failure<bool>(
                LOC, QStringLiteral("Could bot create temporary directory: ") + kavlo::utils::osErrorAsString(true));
    }
    const QString removal = reservation + QStringLiteral(".del");
    // A false value from the lock manager is passed on as is, and callers read it as "in use".
    const Result<bool> moved = LockManager::instance()->moveDir(versionDir, removal, ownLock);
    QDir().rmdir(reservation);
    if (moved.isError() || !moved.value)
        return moved;
    // By this point the version is already out of its place, so a failed delete leaves only the
    // ".del.del" tree behind.
    if (!removeTree(removal)) {
        return Result<bool>(
                LOC, QString(), UserMessage(tr("Nepodarilo sa odstrániť adresár \"%1\".").arg(versionDir), QString()));
    }
    return success(true);
}

Result<bool> InstallationManager::uninstallProductByIdAndVersion(QString id, QVersionNumber version, ProgressCallback)
{
    const QString versionDir = dirProductByIdAndVersion(id, version);
    if (versionDir.isEmpty())
        return failure<bool>(
                LOC, QStringLiteral("Invalid product id or version \"%1\" \"%2\"").arg(id, version.toString()));
    // Measured before the removal, so the shortcuts go only when the version removed was the
    // newest, even if older versions remain.
    const QVersionNumber newestBefore = findLatestInstalledProductVersion(id);

    const Result<bool> removed = removeVersionFolder(versionDir, QSharedPointer<LockManager::Lock>());
    if (removed.isError() || !removed.value)
        return removed;

    if (QVersionNumber::compare(version, newestBefore) == 0) {
        const Result<> shortcuts = DesktopIntegrationManager().uninstall(id);
        if (shortcuts.isError())
            qWarning().noquote() << shortcuts.trace();
    }
    // The HTTP cache for the product is dropped only once no version is left.
    if (findLatestInstalledProductVersion(id).isNull())
        VexoManager::instance()->clearHttpCache(id);
    return success(true);
}

bool InstallationManager::cleanProductById(QString id, ProgressCallback progress)
{
    const QString productDir = dirProductById(id);
    if (productDir.isEmpty())
        return true;
    const QList<QVersionNumber> versions = listVersions(productDir);
    QList<QVersionNumber> candidates = versions;
    if (!versions.isEmpty()) {
        // Index of the newest version. On equal versions the first one listed is kept.
        qsizetype newest = 0;
        for (qsizetype i = 1; i < versions.size(); ++i) {
            if (QVersionNumber::compare(versions.at(i), versions.at(newest)) > 0)
                newest = i;
        }
        candidates.removeAt(newest);
    }
    const Result<QList<QVersionNumber>> cached = VexoManager::instance()->getVersionsFromHttpCacheByProductId(id);
    if (cached.isSuccess()) {
        for (const QVersionNumber &version : cached.value)
            candidates.removeAll(version);
    }
    bool ok = true;
    for (const QVersionNumber &candidate : std::as_const(candidates)) {
        const Result<bool> removed = uninstallProductByIdAndVersion(id, candidate, progress);
        if (removed.isError() || !removed.value)
            ok = false;
    }
    // The product folder goes only when nothing that the listing shows is left in it.
    if (QDir(productDir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        QDir().rmdir(productDir);
    return ok;
}

bool InstallationManager::isStaleInstallLeftover(const QString &productDir, const QString &name, const QDateTime &now)
{
    // Anything not named like an installation leftover is never judged stale here.
    const QRegularExpressionMatch match = installLeftoverPattern().match(name);
    if (!match.hasMatch())
        return false;
    const QString path = productDir + QLatin1Char('/') + name;
    const QFileInfo info(path);
    // Judged by the ".tmp" rule whether folder or download file.
    if (isStaleTempFile(name.left(match.capturedEnd(0) - match.capturedLength(2)),
                info.fileTime(QFileDevice::FileBirthTime), info.fileTime(QFileDevice::FileModificationTime), now))
        return true;
    // A younger one may go at once when no installation of its version runs.
    if (parseVersionNumber(match.captured(1)).isNull())
        return false;
    // Being able to take the install lock for that version now is taken as proof that no
    // installation of it runs.
    const Result<QSharedPointer<LockManager::Lock>> lock
            = LockManager::instance()->lockInstallLock(productDir + QLatin1Char('/') + match.captured(1));
    return lock.isSuccess() && lock.value;
}

bool InstallationManager::cleanTemp(ProgressCallback)
{
    // The clock is copied under the mutex and called outside it, so setClock never races a running
    // clean-up.
    std::function<QDateTime()> clock;
    {
        QMutexLocker locker(&m_mutex);
        clock = m_now;
    }
    const QDateTime now = clock ? clock() : QDateTime::currentDateTime();
    bool ok = true;
    const QString products = dirProducts();
    for (const QString &name : listFolders(products)) {
        const QString folder = products + QLatin1Char('/') + name;
        // A product-level entry judged stale is removed whole and not looked into.
        if (isStaleTempFile(folder, now)) {
            ok = removeTree(folder) && ok;
            continue;
        }
        for (const QString &inner : listFolders(folder)) {
            const QString path = folder + QLatin1Char('/') + inner;
            if (isStaleTempFile(path, now) || isStaleInstallLeftover(folder, inner, now))
                ok = removeTree(path) && ok;
        }
        // Download files of killed installations.
        for (const QString &inner : QDir(folder).entryList(QDir::Files | QDir::System, QDir::Name | QDir::IgnoreCase)) {
            // Only files with a download suffix are taken. Folder leftovers were handled by the
            // loop above.
            if (!installLeftoverPattern().match(inner).captured(2).isEmpty()
                    && isStaleInstallLeftover(folder, inner, now))
                ok = removeTree(folder + QLatin1Char('/') + inner) && ok;
        }
    }
    return ok;
}

bool InstallationManager::cleanDesktopIntegrations(ProgressCallback progress)
{
    // Only products with at least one version keep their desktop integrations.
    const QStringList products = listProducts(true);
    return DesktopIntegrationManager().cleanAll(QSet<QString>(products.cbegin(), products.cend()), progress);
}

bool InstallationManager::cleanAll(ProgressCallback progress)
{
    bool ok = true;
    progress(true, tr("Prebieha odstraňovanie nepotrebných súborov..."), -2);
    progress(false, tr("Odstraňovanie nepoužívaných produktov..."), 0);
    const QStringList products = listProducts(false);
    checkInterruption();
    // With no products the loop never runs, so 100 / n is never reached with zero. For n = 3 the
    // steps report 0, 33 and 66.
    const int n = int(products.size());
    for (int i = 0; i < n; ++i) {
        progress(false, tr("Odstraňovanie nepoužívaných produktov..."), (100 / n) * i);
        if (!cleanProductById(products.at(i), progress)) {
            qWarning().noquote() << QStringLiteral("cleanProductById \"%1\"").arg(products.at(i));
            ok = false;
        }
        checkInterruption();
    }
    progress(false, tr("Odstraňovanie dočasných súborov..."), -1);
    if (!cleanTemp(progress)) {
        qWarning() << "cleanTemp";
        ok = false;
    }
    progress(false, tr("Odstraňovanie neplatných odkazov na aplikácie..."), -1);
    if (!cleanDesktopIntegrations(progress)) {
        qWarning() << "cleanDesktopIntegrations";
        ok = false;
    }
    // Any failure stores "true", which makes cleanAllIfNeeded run the whole clean-up again next
    // time.
    Database::instance()->putSettingsValue(
            QStringLiteral("dirty"), ok ? QStringLiteral("false") : QStringLiteral("true"));
    return ok;
}

void InstallationManager::cleanAllIfNeeded(ProgressCallback progress)
{
    const QString dirty = Database::instance()->getSettingsValue(QStringLiteral("dirty"));
    // Runs for any other value, such as "true" or "1". An empty, "0" or "false" value in any case
    // skips it.
    if (dirty.isEmpty() || dirty == QLatin1String("0")
            || dirty.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return;
    cleanAll(progress);
}

// Returns 1 when every version was removed and 0 when some failed. It returns -1 on an
// interruption, and then skips cleanAll.
int InstallationManager::uninstallAllProducts(ProgressCallback progress)
{
    // Every pair is gathered before anything is removed, so removals do not disturb the folder
    // listings being walked.
    QList<QPair<QString, QVersionNumber>> pairs;
    for (const QString &name : listFolders(dirProducts())) {
        const QString productDir = dirProductById(name);
        // A folder whose name is no product id is left to the clean-up.
        if (productDir.isEmpty() || productFolderName(name) != name)
            continue;
        for (const QVersionNumber &version : listVersions(productDir))
            pairs.append({ name, version });
    }
    const int n = int(pairs.size());
    int ok = 1;
    for (int i = 0; i < n; ++i) {
        if (QThread::currentThread()->isInterruptionRequested())
            return -1;
        progress(false, QString(), -1);
        // With n + 1 as the divisor the last step stays below 100. For n = 3 it reports 0, 25 and
        // 50, then 75 before the clean-up.
        progress(true, tr("Prebieha odinštalácia produktov..."), i * 100 / (n + 1));
        const Result<bool> removed = uninstallProductByIdAndVersion(pairs.at(i).first, pairs.at(i).second, progress);
        if (removed.isError()) {
            qWarning().noquote() << removed.trace();
            ok = 0;
        } else if (!removed.value) {
            qWarning().noquote() << QStringLiteral("\"%1\" %2").arg(pairs.at(i).first, pairs.at(i).second.toString());
            ok = 0;
        }
    }
    progress(true, QString(), n * 100 / (n + 1));
    cleanAll(progress);
    progress(false, QLatin1String(""), 100);
    return ok;
}

// cleanTemp reads this clock, and an empty function makes it use the current time again.
void InstallationManager::setClock(std::function<QDateTime()> now)
{
    QMutexLocker locker(&m_mutex);
    m_now = std::move(now);
}
