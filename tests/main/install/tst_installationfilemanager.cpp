/*
 * Tests the writer of the installation record kept in the configuration folder. install writes an
 * XML document naming the application version and a launcher path. check compares a stored record
 * with the current version and path, and uninstall deletes the record. init resets the application
 * version and installer mode and removes any record, so each test starts without one whatever ran
 * before. The last test runs a helper under another user and group to show that a write which
 * cannot finish leaves the earlier record byte for byte as it was.
 */
#include "foundation/locations.h"
#include "install/installationfilemanager.h"
#include "testsupport.h"

#include <QDirIterator>
#include <QProcess>
#include <sys/stat.h>

using namespace kavlo::test;

namespace {
// The permission bits as the file system holds them.
int fileMode(const QString &path)
{
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type bits. A failed stat gives -1, so a missing file never equals an expected mode such as
    // 0600.
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
} // namespace

class TestInstallationFileManager : public QObject
{
    Q_OBJECT

private:
    // The record's fixed place; every test reads, writes or deletes this one file.
    static QString record() { return Locations::dirConfig() + QLatin1String("/installation.xml"); }

    // The exact bytes install is expected to produce, including the four-space indentation and the
    // final newline. Version and path are inserted unescaped, so callers pass only text without
    // XML special characters.
    static QByteArray expectedRecord(const QString &version, const QString &path)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<Installation xmlns=\"http://orvena.sk/ep/products/kavlo/configuration/installation/v1.0\">\n"
               "    <Version>"
                + version.toUtf8() + "</Version>\n    <Path>" + path.toUtf8() + "</Path>\n</Installation>\n";
    }

    // Names of the files in the configuration folder, to see that no temporary file is left behind.
    static QStringList configFiles()
    {
        // Hidden is included so that a temporary file whose name begins with a dot would also show
        // up.
        return QDir(Locations::dirConfig()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

private slots:
    void init()
    {
        // The record comparisons below expect this to yield the version text 2.0.0.4.
        QCoreApplication::setApplicationVersion(QStringLiteral(KAVLO_VERSION));
        // Outside installer mode the record names the launcher next to the running test binary.
        Locations::installerMode = false;
        QFile::remove(record());
    }

    void writesTheRecordOfTheRunningLauncher()
    {
        QVERIFY(InstallationFileManager().install(false));
        // The expected path is the application folder joined with the launcher's file name.
        const QString ownPath = QCoreApplication::applicationDirPath() + QLatin1String("/kavlo2");
        QCOMPARE(readFile(record()), expectedRecord(QStringLiteral("2.0.0.4"), ownPath));
        // Owner read and write only: the record is not readable by other users.
        QCOMPARE(fileMode(record()), 0600);
    }

    void installerModeWritesTheInstalledLauncher()
    {
        // In installer mode the record names the launcher inside the installed bundle below the
        // home folder, not the running binary.
        Locations::installerMode = true;
        QVERIFY(InstallationFileManager().install(false));
        const QString installed = homeDir()
                + QLatin1String("/Applications/Kavlo 2.app/Contents/Applications/"
                                "kavlo2.app/Contents/MacOS/kavlo2");
        QCOMPARE(readFile(record()), expectedRecord(QStringLiteral("2.0.0.4"), installed));
    }

    void secondWriteReplacesTheFirst()
    {
        // A version holding &, < and > shows that written text is XML-escaped rather than copied
        // raw.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.9 & <old>"));
        QVERIFY(InstallationFileManager().install(false));
        QVERIFY(readFile(record()).contains("1.9 &amp; &lt;old&gt;"));
        // Read access for others is added so that the second install has to set 0600 again rather
        // than keep the mode it finds.
        QFile::setPermissions(record(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);

        QCoreApplication::setApplicationVersion(QStringLiteral(KAVLO_VERSION));
        QVERIFY(InstallationFileManager().install(false));
        QCOMPARE(readFile(record()),
                expectedRecord(QStringLiteral("2.0.0.4"), QCoreApplication::applicationDirPath() + "/kavlo2"));
        QCOMPARE(fileMode(record()), 0600);
        // Only entries containing "installation" are kept, so the check sees the record and any
        // temporary file made beside it, and none may remain.
        QCOMPARE(configFiles().filter(QStringLiteral("installation")), QStringList{ "installation.xml" });
    }

    void check_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("expected");
        // The path as file-system bytes, ready to be spliced into the raw documents below.
        const QByteArray path = QFile::encodeName(QCoreApplication::applicationDirPath() + "/kavlo2");
        // The namespace and the order of Version and Path do not matter; the root name, the first
        // two children, the exact version and the path compared with letter case do.
        QTest::newRow("own record, other namespace")
                << "<Installation xmlns=\"urn:x\"><Version>2.0.0.4</Version><Path>" + path + "</Path></Installation>"
                << true;
        QTest::newRow("path first") << "<Installation><Path>" + path
                        + "</Path><Version>2.0.0.4</Version></Installation>"
                                    << true;
        QTest::newRow("other version") << "<Installation><Version>2.0.0.3</Version><Path>" + path
                        + "</Path></Installation>"
                                       << false;
        QTest::newRow("other place") << QByteArray(
                "<Installation><Version>2.0.0.4</Version><Path>/elsewhere/kavlo2</Path></Installation>")
                                     << false;
        QTest::newRow("path in other case")
                << "<Installation><Version>2.0.0.4</Version><Path>" + path.toUpper() + "</Path></Installation>"
                << false;
        // Only the first two children are read, so a Path placed after another element is not
        // found.
        QTest::newRow("third child not read")
                << "<Installation><Version>2.0.0.4</Version><Other/><Path>" + path + "</Path></Installation>" << false;
        QTest::newRow("other root") << "<Record><Version>2.0.0.4</Version><Path>" + path + "</Path></Record>" << false;
        QTest::newRow("empty file") << QByteArray() << false;
    }

    void check()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, expected);
        // Each row replaces the record with its own raw bytes before check reads it.
        writeFile(record(), document);
        QCOMPARE(InstallationFileManager().check(false), expected);
    }

    void checkAfterInstallAndWithoutRecord()
    {
        // With no record, check reports false instead of failing.
        QVERIFY(!InstallationFileManager().check(false));
        QVERIFY(InstallationFileManager().install(false));
        QVERIFY(InstallationFileManager().check(false));
        // A record written for one version is stale once the running version changes.
        QCoreApplication::setApplicationVersion(QStringLiteral("2.0.0.5"));
        QVERIFY(!InstallationFileManager().check(false));
    }

    void uninstallRemovesTheRecord()
    {
        // Removing a record that does not exist still succeeds, both before the first install and
        // after the record is gone.
        QVERIFY(InstallationFileManager().uninstall(false));
        QVERIFY(InstallationFileManager().install(false));
        QVERIFY(InstallationFileManager().uninstall(false));
        QVERIFY(!QFileInfo::exists(record()));
        QVERIFY(InstallationFileManager().uninstall(false));
    }

    // A writer that may not write into the configuration folder keeps the old record whole.
    void failedWriteKeepsTheOldRecord()
    {
        QVERIFY(InstallationFileManager().install(false));
        const QByteArray before = readFile(record());
        // Others may read the record, so the only thing keeping the helper from replacing it is
        // write access to the folder.
        QFile::setPermissions(record(), QFile::permissions(record()) | QFileDevice::ReadOther);
        const QFileDevice::Permissions homePermissions = QFile::permissions(homeDir());
        // The home folder is opened for others to list and enter; the scope guard restores its
        // permissions even when a check below returns early.
        QFile::setPermissions(homeDir(), homePermissions | QFileDevice::ExeOther | QFileDevice::ReadOther);
        const auto restore = qScopeGuard([&] { QFile::setPermissions(homeDir(), homePermissions); });
        // In Qt's permission flags 0x7755 grants owner and user all rights and group and others
        // read and execute but no write, so the helper reaches the configuration folder but cannot
        // create files in it.
        QFile::setPermissions(QFileInfo(homeDir() + "/.orvena").absoluteFilePath(), QFileDevice::Permissions(0x7755));

        QProcess helper;
        // setpriv runs the helper with real and effective user and group 65534 and no
        // supplementary groups.
        helper.start(QStringLiteral("setpriv"),
                { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                        helperPath(QStringLiteral("helper_selfinstaller")), QStringLiteral("--record") });
        QVERIFY(helper.waitForFinished(30000));
        QCOMPARE(helper.exitCode(), 0);
        // The helper prints the result of install: "false" means the write was reported as failed,
        // while exit code 0 means the helper itself ran to its end.
        QCOMPARE(helper.readAllStandardOutput(), QByteArray("false\n"));
        // The old record is unchanged and no temporary file was left next to it.
        QCOMPARE(readFile(record()), before);
        QCOMPARE(configFiles().filter(QStringLiteral("installation")), QStringList{ "installation.xml" });
    }
};

KAVLO_TEST_MAIN(TestInstallationFileManager)
#include "tst_installationfilemanager.moc"
