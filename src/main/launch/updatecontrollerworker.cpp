/*
 * Checks for and installs a newer launcher in two steps, both driven by the controller. launch()
 * clears both managers' caches and reads the repository. It then fetches the first descriptor that
 * any URL yields and checks its publisher, id and version before offering it. confirm() installs
 * what launch() kept in m_fetched through InstallationManager::installProduct, with runInstaller
 * as the post-install step. That step runs the unpacked bundle's nested launcher headless and
 * reads any error from its standard output. Each path ends in finished or in confirmationRequired.
 */
#include "launch/updatecontrollerworker.h"

#include "foundation/interruptedexception.h"
#include "foundation/locations.h"
#include "install/installationmanager.h"
#include "network/vexomanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslCertificate>
#include <QUrl>
#include <QVersionNumber>
#include <QXmlStreamReader>
#include <algorithm>

#ifndef KAVLO_PUBLISHER_NAME
#error "KAVLO_PUBLISHER_NAME must be defined by the build"
#endif
#ifndef KAVLO_PUBLISHER_COUNTRY
#error "KAVLO_PUBLISHER_COUNTRY must be defined by the build"
#endif

namespace {

// The launcher inside an update's top-level bundle, which carries the whole outer bundle.
const QString nestedLauncher
        = QStringLiteral("/Contents/Applications/Kavlo 2.app/Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2");

// Reads the direct `Url` children of the root element.
QStringList readUrls(QIODevice *device)
{
    QStringList urls;
    QXmlStreamReader xml(device);
    // The root element's name is not checked; an empty or unreadable document yields no URLs.
    if (!xml.readNextStartElement())
        return urls;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("Url")) {
            // Other elements are skipped with all their children, so a Url element nested deeper
            // than the root's direct children is never read.
            xml.skipCurrentElement();
            continue;
        }
        // An element inside Url is an error: reading ends with what was read so far.
        const QString url = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement).trimmed();
        // A Url that contains an element is dropped and ends the reading: for example,
        // <Url>a<b/></Url> adds nothing.
        if (xml.hasError())
            break;
        // Url elements that are blank after trimming are left out.
        if (!url.isEmpty())
            urls.append(url);
    }
    return urls;
}

} // namespace

UpdateControllerWorker::UpdateControllerWorker(QObject *parent)
    : QObject(parent), m_progress([this](bool overall, QString text, int pct) { emit progress(overall, text, pct); })
{ }

QStringList UpdateControllerWorker::loadRepository()
{
    QFile own(Locations::dirConfig() + QLatin1String("/repository.xml"));
    // A file that exists but cannot be opened falls through to the built-in list from the Qt
    // resources.
    if (own.exists() && own.open(QIODevice::ReadOnly))
        return readUrls(&own);
    QFile builtIn(QStringLiteral(":/files/repository.xml"));
    if (!builtIn.open(QIODevice::ReadOnly))
        return QStringList();
    return readUrls(&builtIn);
}

Result<> UpdateControllerWorker::runInstaller(QString folder, ProgressCallback progress)
{
    // The percentage passed here is -1; no percentage is computed for this step.
    progress(false, tr("Prebieha aktualizácia produktu Kavlo 2..."), -1);

    QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    // Plain code-unit order, whatever the locale: "B.app" before "a.app".
    std::sort(names.begin(), names.end());
    const auto bundle = std::find_if(names.cbegin(), names.cend(),
            [](const QString &name) { return name.endsWith(QLatin1String(".app"), Qt::CaseInsensitive); });
    if (bundle == names.cend())
        return failure(LOC, QStringLiteral("Installer not found"));

    QProcess installer;
    // The program is folder + "/" + the bundle name + nestedLauncher, for example
    // "<folder>/Update.app/Contents/Applications/…/kavlo2".
    installer.setProgram(folder + QLatin1Char('/') + *bundle + nestedLauncher);
    installer.setArguments({ QStringLiteral("--install"), QStringLiteral("--headless") });
    // Only its standard output is part of the answer.
    installer.setStandardErrorFile(QProcess::nullDevice());
    installer.start();
    // It replaces the installed launcher and may take long: no time limit.
    if (!installer.waitForFinished(-1) || installer.exitStatus() != QProcess::NormalExit)
        return failure(LOC, QStringLiteral("Failed to execute installer: ") + installer.errorString());
    if (installer.exitCode() == 0)
        return success();

    // A reply of "text\0details" gives the user text "text" and the developer message "details".
    // Output without a NUL still gives one element, which makes the whole output the user text,
    // and the developer message then falls back to errorString().
    const QStringList parts = QString::fromUtf8(installer.readAllStandardOutput()).split(QChar(0));
    const QString devMessage = parts.size() >= 2 && !parts.at(1).isEmpty()
            ? parts.at(1)
            : QStringLiteral("Failed to execute installer: ") + installer.errorString();
    return Result<>(LOC, devMessage, UserMessage(parts.at(0), QString()));
}

void UpdateControllerWorker::launch()
{
    // Both caches are cleared and m_fetched is reset, so nothing from an earlier check is reused.
    VexoManager::instance()->clearCache();
    InstallationManager::instance()->clearCache();
    m_fetched = Result<PVexoFile>();

    const QStringList urls = loadRepository();
    if (urls.isEmpty()) {
        finishWithError(UserMessage(), failure(LOC, QStringLiteral("The update repository lists no URL")));
        return;
    }
    // The first URL that yields a descriptor wins. A successful answer without a descriptor
    // becomes a failure that names its URL, so when every URL fails, m_fetched holds the last
    // URL's failure.
    for (const QString &url : urls) {
        m_fetched = VexoManager::instance()->getOnlineVexoFile(QUrl(url, QUrl::TolerantMode));
        if (m_fetched.isSuccess() && m_fetched.value)
            break;
        if (m_fetched.isSuccess())
            m_fetched = failure<PVexoFile>(LOC, QStringLiteral("No descriptor at \"%1\"").arg(url));
    }
    if (m_fetched.isError()) {
        finishWithError(m_fetched.findUserMessage(), m_fetched);
        return;
    }

    const PVexoFile file = m_fetched.value;
    // The publisher is checked before anything from the descriptor is shown to the user.
    if (!checkVendor(file)) {
        finishWithError(UserMessage(QStringLiteral("Kontrola vydavateľa aplikácie zlyhala."), QString()),
                failure(LOC, QString()));
        return;
    }
    if (file->id() != InstallationManager::LauncherProductId) {
        finishWithError(UserMessage(tr("Súbor \"%1\" je poškodený.").arg(file->href().toString()), QString()),
                failure(LOC, QString()));
        return;
    }
    // Never the same version again, never an older one; an unreadable version is no newer one.
    if (QVersionNumber::compare(QVersionNumber::fromString(QStringLiteral(KAVLO_VERSION)), file->version()) >= 0) {
        // With nothing newer, the check ends without an offer. For example, running 2.1 against a
        // descriptor of 2.1 compares to 0, so nothing is offered.
        emit finished(KavloExitCode::NoApplicationAvailable, QString(), UserMessage());
        return;
    }
    emit confirmationRequired(LaunchController::ProductInfo(file->id(), file->name(), file->vendor(), file->version(),
            file->href(), file->isExternal(), file->releaseNotes(), file->notes()));
}

void UpdateControllerWorker::confirm(bool allow)
{
    if (!allow) {
        emit finished(KavloExitCode::CancelledByUser, QString(), UserMessage());
        return;
    }
    // Covers a confirm() that arrives without a successful launch() before it.
    if (m_fetched.isError() || !m_fetched.value) {
        finishWithError(UserMessage(), failure(LOC, QStringLiteral("No update was offered")));
        return;
    }
    try {
        // The caches are cleared again, so the installation reads the store as it is now, not as
        // it was during the check.
        VexoManager::instance()->clearCache();
        InstallationManager::instance()->clearCache();
        // A download cut short by the interruption throws (installProduct); a failure stays a failure, also when
        // it came during a cancel.
        const Result<> installed = install();
        if (installed.isError())
            finishWithError(installed.findUserMessage(), installed);
        else
            emit finished(KavloExitCode::Success, QString(), UserMessage());
    } catch (const InterruptedException &) {
        emit finished(KavloExitCode::Interrupted, QString(), UserMessage());
    }
}

bool UpdateControllerWorker::checkVendor(const PVexoFile &file) const
{
    // A descriptor without a signing certificate fails the check.
    if (!file || file->signingCertificate().isNull())
        return false;
    const QSslCertificate certificate = file->signingCertificate();
    const QStringList names = certificate.subjectInfo(QSslCertificate::CommonName);
    const QStringList countries = certificate.subjectInfo(QSslCertificate::CountryName);
    // The subject must hold exactly one common name and one country, each equal to the build's
    // values; a certificate that lists two common names fails even when one of them matches.
    return names.size() == 1 && names.first() == QStringLiteral(KAVLO_PUBLISHER_NAME) && countries.size() == 1
            && countries.first() == QStringLiteral(KAVLO_PUBLISHER_COUNTRY);
}

Result<> UpdateControllerWorker::install()
{
    m_progress(true, QString(), 0);
    const PVexoFile file = m_fetched.value;
    const Result<PVexoFile> installed
            = InstallationManager::instance()->installProduct(file, m_progress, &UpdateControllerWorker::runInstaller);
    if (installed.isError())
        return Result<>(LOC, QStringLiteral("Installation failed: ") + file->id(), installed.userMessage(), installed);
    m_progress(true, QString(), 100);
    return success();
}

void UpdateControllerWorker::finishWithError(const UserMessage &userMessage, const ResultBase &result)
{
    // Every error maps to UnknownError, and the result's trace becomes the developer message.
    emit finished(KavloExitCode::UnknownError, result.trace(), userMessage);
}
