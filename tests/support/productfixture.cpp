/*
 * Publishes test products on a TestHttpServer: each product gets a zip archive holding one
 * executable and a signed XML descriptor that names the archive and its SHA-256. archive() builds
 * the zip once per program and caches its bytes by path. serve() puts the archive and the signed
 * descriptor on the server and returns the descriptor's URL. action() builds the Action elements
 * that callers pass in as a product's actions.
 */
#include "productfixture.h"

#include "descriptorsigner.h"
#include "testsupport.h"
#include "zipbuilder.h"

#include <QCryptographicHash>
#include <QDir>

namespace kavlo::test {

ProductFixture::ProductFixture(TestHttpServer *server, const QString &workDir) : m_server(server), m_workDir(workDir)
{ }

QByteArray ProductFixture::archive(const QString &program)
{
    // An empty program selects the helper_application helper.
    const QString path = program.isEmpty() ? helperPath(QStringLiteral("helper_application")) : program;
    if (!m_archives.contains(path)) {
        const QByteArray bytes = readFile(path);
        if (bytes.isEmpty())
            qFatal("%s cannot be read", qPrintable(path));
        const QString zip = QDir(m_workDir).filePath(QStringLiteral("application.zip"));
        // One scratch file is reused for every build; it is removed first so the cached bytes come
        // only from this build.
        QFile::remove(zip);
        // Mode 0100755 is a regular file with rwxr-xr-x permissions, so bin/app can be run once it
        // is unpacked.
        ZipBuilder().file(QStringLiteral("bin/app"), bytes, 0100755).write(zip);
        m_archives.insert(path, readFile(zip));
    }
    return m_archives.value(path);
}

QUrl ProductFixture::serve(const QString &path, const Product &product)
{
    // For id "a" and version "1.0" the path is "/a-1.0.zip".
    const QString archivePath = QStringLiteral("/%1-%2.zip").arg(product.id, product.version);
    QByteArray digest;
    // The archive is removed from the server, while the descriptor still names it with a digest,
    // so only its download fails.
    if (product.archiveMissing) {
        m_server->removeResource(archivePath);
        digest = QCryptographicHash::hash("missing", QCryptographicHash::Sha256).toBase64();
    } else {
        const QByteArray zip = archive(product.program);
        m_server->setBody(archivePath, zip);
        digest = QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toBase64();
    }
    QString dependencies;
    for (const QString &dependency : product.dependencies)
        dependencies += QStringLiteral("<Dependency>%1</Dependency>").arg(dependency.toHtmlEscaped());
    const QString name = product.name.isEmpty() ? QStringLiteral("Product ") + product.id : product.name;
    const QString notes = product.notes.isEmpty()
            ? QString()
            : QStringLiteral("<Notes>%1</Notes>").arg(product.notes.toHtmlEscaped());
    // The multi-argument arg() fills each %n from its nth argument in one pass, so %7 and %8 may
    // stand before %5 and %6, and a % inside one value is not replaced again.
    const QString xml
            = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<Vexo xmlns=\"http://orvena.sk/ep/products/kavlo/vexo/v1.0\">"
                             "<SignedData Id=\"sd\"><Information><Id>%1</Id><Version>%2</Version>"
                             "<Name>%7</Name><Vendor>Orvena Test Vendor</Vendor>%8</Information>"
                             "<Resources><Archive sha256=\"%3\">%4</Archive></Resources>"
                             "<Actions>%5</Actions></SignedData>"
                             "<Dependencies>%6</Dependencies></Vexo>\n")
                      .arg(product.id.toHtmlEscaped(), product.version.toHtmlEscaped(), QString::fromLatin1(digest),
                              archivePath.mid(1), product.actions, dependencies, name.toHtmlEscaped(), notes);
    TestHttpServer::Resource resource;
    SignOptions options;
    options.signer = product.signer;
    resource.body = signFixture(xml.toUtf8(), options);
    resource.contentType = "application/xml";
    // A quoted SHA-1 of the signed body, so the ETag changes exactly when the descriptor's bytes
    // do.
    resource.etag = '"' + QCryptographicHash::hash(resource.body, QCryptographicHash::Sha1).toHex() + '"';
    m_server->setResource(QLatin1Char('/') + path, resource);
    return m_server->url(QLatin1Char('/') + path);
}

QString ProductFixture::action(
        const QString &actionId, const QString &id, const QString &arguments, const QString &variables)
{
    // The path ${id}/bin/app matches the file placed in every archive; arguments and variables go
    // in unescaped, as ready XML.
    return QStringLiteral("<Action><Id>%1</Id><Name>%1</Name><Path>${%2}/bin/app</Path>"
                          "<Arguments>%3</Arguments><EnvironmentVariables>%4</EnvironmentVariables></Action>")
            .arg(actionId.toHtmlEscaped(), id.toHtmlEscaped(), arguments, variables);
}

} // namespace kavlo::test
