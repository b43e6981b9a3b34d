#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace kavlo::test {

class TestHttpServer;

// A product as a web page names it: a signed descriptor and one archive on a test server. The archive holds
// `program` as "bin/app" (executable), and the descriptor's one action runs it with "--start" and the forwarded
// arguments.
struct ServedProduct
{
    QString id = QStringLiteral("sk.orvena.app.test");
    QString version = QStringLiteral("1.2.3");
    QString name = QStringLiteral("Test App");
    // Rich text of the Information element "Notes"; none when empty.
    QString notes;
    // Path of the program that the archive carries.
    QString program;
    // Test PKI name of the signing key (tests/data/pki).
    QString signer = QStringLiteral("signer");

    // Puts the archive at "/<id>/app.zip" and the descriptor at "/<id>/<id>.xml" on `server`; returns the
    // descriptor's URL. Stops the program when the archive or the signature cannot be made.
    QUrl serve(TestHttpServer &server) const;
    // The signed descriptor for an archive of that SHA-256 digest (Base64).
    QByteArray descriptor(const QString &archiveDigest) const;
    // The archive's bytes.
    QByteArray archive() const;
};

} // namespace kavlo::test
