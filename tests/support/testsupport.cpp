/*
 * Sets up a test process once: a temporary HOME removed at exit and a desktop-sized offscreen
 * screen; it also offers helpers to write, read and reset the on-disk and cached state that tests
 * depend on.
 */
#include "testsupport.h"

#include "foundation/database.h"
#include "install/installationmanager.h"
#include "network/vexomanager.h"

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdlib>

namespace kavlo::test {

namespace {
// Created by the first prepareProcess() call and deleted by its atexit handler; null before that,
// which homeDir() reports as an empty string.
QTemporaryDir *g_home = nullptr;
}

void prepareProcess()
{
    // Later calls keep the first HOME, so every path derived from it stays the same for the whole
    // process.
    if (!g_home) {
        g_home = new QTemporaryDir(QDir::tempPath() + QLatin1String("/kavlo2-test-home-XXXXXX"));
        if (!g_home->isValid())
            qFatal("cannot create a temporary HOME");
        qputenv("HOME", QFile::encodeName(g_home->path()));
        std::atexit([] {
            delete g_home;
            g_home = nullptr;
        });
    }
    // The offscreen platform's own screen (800 x 600) is smaller than any desktop, and windows fit themselves to
    // their screen: tests get one of a common desktop's size instead.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // Only an unset or plain offscreen platform is replaced; a platform given with its own
    // options, or any other platform, is left as set.
    if (platform.isEmpty() || platform == "offscreen") {
        const QString config = g_home->path() + QLatin1String("/offscreen-screen.json");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)
                || file.write("{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": 1920, "
                              "\"height\": 1200, \"logicalDpi\": 96}]}\n")
                        < 0)
            qFatal("cannot write the offscreen screen configuration");
        file.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    }
}

QString homeDir()
{
    return g_home ? g_home->path() : QString();
}

QString helperPath(const QString &name)
{
    return QStringLiteral(KAVLO_TEST_HELPERS_DIR) + QLatin1Char('/') + name;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The DELETE's result alone decides the return value; the caches and the product folder are
// cleared whether or not it succeeded.
bool forgetDescriptors()
{
    QSqlQuery query(Database::instance()->connection());
    const bool emptied = query.exec(QStringLiteral("DELETE FROM http_cache"));
    VexoManager::instance()->clearCache();
    InstallationManager::instance()->clearCache();
    QDir(InstallationManager::instance()->dirProducts()).removeRecursively();
    return emptied;
}

} // namespace kavlo::test
