/*
 * Turns a ServedProduct into what a test server hands out. archive() zips the program as the
 * executable "bin/app", and descriptor() fills the XML template and signs it with the chosen test
 * key. serve() builds the archive first, because the descriptor must carry the archive's SHA-256
 * digest, and then publishes both under the product id.
 */
#include "servedproduct.h"

#include "descriptorsigner.h"
#include "testhttpserver.h"
#include "zipbuilder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

namespace kavlo::test {

QByteArray ServedProduct::descriptor(const QString &archiveDigest) const
{
    // Escaping puts rich text into the XML as element text, not as child elements; empty notes
    // omit the whole line.
    const QString notesElement
            = notes.isEmpty() ? QString() : QStringLiteral("      <Notes>%1</Notes>\n").arg(notes.toHtmlEscaped());
    // %1 occurs both in Id and in the action's Path, and a multi-argument arg() replaces every
    // occurrence in one pass, so inserted text containing "%5" is not replaced again.
    const QString xml
            = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<Vexo xmlns=\"http://orvena.sk/ep/products/kavlo/vexo/v1.0\">\n"
                             "  <SignedData Id=\"sd\">\n"
                             "    <Information>\n"
                             "      <Id>%1</Id>\n"
                             "      <Version>%2</Version>\n"
                             "      <Name>%3</Name>\n"
                             "      <Vendor>Orvena Test Vendor</Vendor>\n"
                             "%4"
                             "    </Information>\n"
                             "    <Resources>\n"
                             "      <Archive sha256=\"%5\">app.zip</Archive>\n"
                             "    </Resources>\n"
                             "    <Actions>\n"
                             "      <Action><Id>run</Id><Name>Run</Name><Path>${%1}/bin/app</Path>\n"
                             "        <Arguments><Argument>--start</Argument><ForwardArguments/></Arguments>\n"
                             "      </Action>\n"
                             "    </Actions>\n"
                             "  </SignedData>\n"
                             "  <Dependencies/>\n"
                             "</Vexo>\n")
                      .arg(id.toHtmlEscaped(), version.toHtmlEscaped(), name.toHtmlEscaped(), notesElement,
                              archiveDigest);
    SignOptions options;
    options.signer = signer;
    return signFixture(xml.toUtf8(), options);
}

QByteArray ServedProduct::archive() const
{
    QFile file(program);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the program %s", qPrintable(program));
    // The builder writes to a path, so the zip goes through a temporary folder that is removed
    // when dir goes out of scope.
    QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("no temporary folder for the archive");
    const QString path = dir.filePath(QStringLiteral("app.zip"));
    // Mode 0100755 marks a regular file with rwxr-xr-x, so the extracted program can run.
    ZipBuilder().folder(QStringLiteral("bin/")).file(QStringLiteral("bin/app"), file.readAll(), 0100755).write(path);
    QFile written(path);
    if (!written.open(QIODevice::ReadOnly))
        qFatal("cannot read the archive back");
    return written.readAll();
}

QUrl ServedProduct::serve(TestHttpServer &server) const
{
    const QByteArray zip = archive();
    // Base64 of the raw 32-byte SHA-256 digest, the form descriptor() takes.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toBase64());
    server.setBody(QStringLiteral("/%1/app.zip").arg(id), zip);
    server.setBody(QStringLiteral("/%1/%1.xml").arg(id), descriptor(digest));
    return server.url(QStringLiteral("/%1/%1.xml").arg(id));
}

} // namespace kavlo::test
