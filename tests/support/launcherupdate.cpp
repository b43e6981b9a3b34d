/*
 * LauncherUpdate publishes fixtures on a TestHttpServer. serveArchive builds a zip, serves it at
 * "/kavlo2.zip" and remembers its SHA-256 digest. serveDescriptor writes that digest into a signed
 * descriptor, so serveArchive must run first; otherwise the sha256 attribute stays empty.
 * writeRepository turns server paths into URLs for repository.xml.
 */
#include "launcherupdate.h"

#include "descriptorsigner.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "zipbuilder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificate>
#include <QTemporaryDir>

namespace kavlo::test {

const QString LauncherUpdate::LauncherId = QStringLiteral("sk.orvena.kavlo2");
const QString LauncherUpdate::NestedLauncher
        = QStringLiteral("Contents/Applications/Kavlo 2.app/Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2");

void LauncherUpdate::serveArchive(const QList<File> &files)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("kavlo2.zip"));
    ZipBuilder builder;
    for (const File &file : files)
        builder.file(QStringLiteral("Kavlo 2.app/") + file.path, file.data, mode_t(file.mode));
    builder.write(archive);
    const QByteArray bytes = readFile(archive);
    m_server->setBody(QStringLiteral("/kavlo2.zip"), bytes);
    // The raw digest is encoded as base64, which is the form written into the sha256 attribute.
    m_archiveDigest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toBase64();
}

void LauncherUpdate::serveArchiveRunning(const QString &helper, const QByteArray &environment)
{
    // The helper path is single-quoted, and "$@" forwards the installer's arguments. `environment`
    // is inserted verbatim before exec, so each of its lines must end with a newline.
    serveArchive({ { NestedLauncher,
            "#!/bin/sh\n" + environment + "exec '" + QFile::encodeName(helperPath(helper)) + "' \"$@\"\n", 0100755 } });
}

void LauncherUpdate::serveDescriptor(const QString &path, const QString &version, const QString &signer,
        const QString &id, bool digest, const QString &rootAttributes)
{
    // replaced stops the program if the sample's text changes, so none of these edits can silently
    // fail. The archive entry is renamed to the served file name.
    QByteArray xml = replaced(sampleDescriptor(id, version, rootAttributes), "<Archive sha256=\"\">app.zip</Archive>",
            "<Archive sha256=\"" + (digest ? m_archiveDigest : QByteArray()) + "\">kavlo2.zip</Archive>");
    xml = replaced(xml, "<Name>Test App</Name>", "<Name>Kavlo 2</Name>");
    xml = replaced(xml, "<Name xml:lang=\"en\">Test App EN</Name>", "<Name xml:lang=\"en\">Kavlo 2</Name>");
    const QSslCertificate certificate = pkiCertificate(signer);
    // Vendor becomes the first common name of the signer's certificate; it is empty when the
    // subject has none.
    const QString name = certificate.subjectInfo(QSslCertificate::CommonName).value(0);
    xml = replaced(xml, "<Vendor>Orvena Test Vendor</Vendor>", "<Vendor>" + name.toUtf8() + "</Vendor>");
    SignOptions options;
    options.signer = signer;
    options.keyInfo = QStringList{ signer, QStringLiteral("intermediate") };
    m_server->setBody(path, signFixture(xml, options));
}

void LauncherUpdate::writeRepository(const QString &configDir, const QStringList &paths) const
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(m_server->url(path));
    writeUrlRepository(configDir, urls);
}

void LauncherUpdate::writeUrlRepository(const QString &configDir, const QList<QUrl> &urls)
{
    QByteArray xml = "<Repository xmlns=\"http://orvena.sk/ep/products/kavlo2/configuration/repository/v1.0\">\n";
    for (const QUrl &url : urls)
        xml += "  <Url>" + url.toString().toHtmlEscaped().toUtf8() + "</Url>\n";
    writeFile(configDir + QStringLiteral("/repository.xml"), xml + "</Repository>\n");
}

} // namespace kavlo::test
