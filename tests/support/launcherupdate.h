#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace kavlo::test {

class TestHttpServer;

// A new launcher version on the test server, as the self-update finds it: the update repository, the signed
// launcher descriptors it lists and the update archive they name.
class LauncherUpdate
{
public:
    static const QString LauncherId;
    // Where the self-update runs the installer, below the archive's top-level bundle.
    static const QString NestedLauncher;

    struct File
    {
        QString path; // below the archive's top-level bundle
        QByteArray data;
        int mode = 0100644;
    };

    explicit LauncherUpdate(TestHttpServer *server) : m_server(server) { }

    // Serves the update archive at "/kavlo2.zip": a top-level bundle holding `files`.
    void serveArchive(const QList<File> &files);
    // An archive whose installer is a script that runs `helper` (a test helper) with its arguments.
    void serveArchiveRunning(const QString &helper, const QByteArray &environment = QByteArray());
    // A launcher descriptor of `version` at `path`, naming the archive with its digest (unless `digest` is off),
    // signed by `signer` of the test PKI; `rootAttributes` go into the root's start tag (an href, for example).
    void serveDescriptor(const QString &path, const QString &version, const QString &signer = QStringLiteral("signer"),
            const QString &id = LauncherId, bool digest = true, const QString &rootAttributes = QString());
    // Writes "repository.xml" listing the server's `paths` into `configDir`.
    void writeRepository(const QString &configDir, const QStringList &paths) const;
    // The same, listing any `urls`.
    static void writeUrlRepository(const QString &configDir, const QList<QUrl> &urls);

private:
    TestHttpServer *m_server;
    QByteArray m_archiveDigest;
};

} // namespace kavlo::test
