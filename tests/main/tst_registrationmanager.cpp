/*
 * Tests RegistrationManager's per-user native messaging registration against a scratch home
 * folder. reg(false) writes a Chrome and a Firefox manifest into the configuration folder, writes
 * an installation record, and links the manifests into the Chrome, Chromium and Firefox host
 * folders; unreg(false) undoes all of this. Each test starts and ends with removeAll. init also
 * clears XDG_CONFIG_HOME, so the Chrome folders sit under ~/.config unless a test sets the
 * variable. The expected manifests are rebuilt byte for byte from the build's extension ids and a
 * host path derived from the test binary's folder.
 */
#include "locations.h"
#include "registrationmanager.h"
#include "testsupport.h"

using namespace kavlo::test;

class TestRegistrationManager : public QObject
{
    Q_OBJECT

private:
    // The configuration base for the Chrome and Chromium folders. It is set by init and by any
    // test that changes XDG_CONFIG_HOME, so the helpers follow the base the manager should use.
    QString m_config;

    QString chromeFolder() const { return m_config + QLatin1String("/google-chrome/NativeMessagingHosts"); }
    QString chromiumFolder() const { return m_config + QLatin1String("/chromium/NativeMessagingHosts"); }
    // The Firefox folder stays under the home folder whatever XDG_CONFIG_HOME says, which is why
    // this helper is static.
    static QString firefoxFolder() { return homeDir() + QLatin1String("/.mozilla/native-messaging-hosts"); }
    // Every browser folder gets the same link file name.
    static QString link(const QString &folder) { return folder + QLatin1String("/sk.orvena.velto2.nm.json"); }
    static QString chromeManifest() { return Locations::dirConfig() + QLatin1String("/manifest-chrome.json"); }
    static QString firefoxManifest() { return Locations::dirConfig() + QLatin1String("/manifest-firefox.json"); }
    static QString record() { return Locations::dirConfig() + QLatin1String("/installation.xml"); }

    // For Chrome, each comma-separated id becomes one chrome-extension origin line, and the lines
    // are joined with commas; for example, ids "a,b" give two lines with a comma after the first.
    // For Firefox, the single extension id is listed. Keys appear in alphabetical order and the
    // text ends with a newline, because the compare is exact.
    static QByteArray expectedManifest(bool firefox)
    {
        QByteArray list;
        if (firefox) {
            list = "    \"allowed_extensions\": [\n        \"" KAVLO_FIREFOX_EXTENSION_ID "\"\n    ],\n";
        } else {
            QList<QByteArray> lines;
            for (const QByteArray &id : QByteArray(KAVLO_CHROME_EXTENSION_IDS).split(','))
                lines << "        \"chrome-extension://" + id + "/\"";
            list = "    \"allowed_origins\": [\n" + lines.join(",\n") + "\n    ],\n";
        }
        // cleanPath resolves the three .. steps before the compare, and encodeName gives the local
        // 8-bit form that is written into the manifest.
        const QByteArray host = QFile::encodeName(QDir::cleanPath(
                QCoreApplication::applicationDirPath() + "/../../../velto2Nm.app/Contents/MacOS/velto2Nm"));
        return "{\n" + list
                + "    \"description\": \"Velto 2 native messaging host\",\n"
                  "    \"name\": \"sk.orvena.velto2.nm\",\n"
                  "    \"path\": \""
                + host + "\",\n    \"type\": \"stdio\"\n}\n";
    }

    void removeAll()
    {
        QDir(homeDir() + "/.config").removeRecursively();
        QDir(homeDir() + "/.mozilla").removeRecursively();
        QDir(homeDir() + "/xdg").removeRecursively();
        // The unwritable-manifest test turns the Chrome manifest path into a folder, so that path
        // is removed as a tree before the plain file removals.
        QDir(chromeManifest()).removeRecursively();
        QFile::remove(chromeManifest());
        QFile::remove(firefoxManifest());
        QFile::remove(record());
    }

private slots:
    void init()
    {
        // Without the variable the manager falls back to ~/.config, so m_config must be reset
        // along with it.
        qunsetenv("XDG_CONFIG_HOME");
        m_config = homeDir() + QLatin1String("/.config");
        removeAll();
    }

    void cleanup() { removeAll(); }

    void registersManifestsLinksAndRecord()
    {
        const Result<> r = RegistrationManager().reg(false);
        QVERIFY2(r.isSuccess(), qPrintable(r.trace()));
        QCOMPARE(readFile(chromeManifest()), expectedManifest(false));
        QCOMPARE(readFile(firefoxManifest()), expectedManifest(true));
        QVERIFY(QFileInfo::exists(record()));
        // Each browser folder gets a symlink to a manifest in the configuration folder, and
        // Chromium shares Chrome's manifest.
        QCOMPARE(QFileInfo(link(chromeFolder())).symLinkTarget(), chromeManifest());
        QCOMPARE(QFileInfo(link(chromiumFolder())).symLinkTarget(), chromeManifest());
        QCOMPARE(QFileInfo(link(firefoxFolder())).symLinkTarget(), firefoxManifest());
    }

    void followsXdgConfigHome()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(homeDir() + "/xdg"));
        m_config = homeDir() + QLatin1String("/xdg");
        QVERIFY(RegistrationManager().reg(false).isSuccess());
        QCOMPARE(QFileInfo(link(chromeFolder())).symLinkTarget(), chromeManifest());
        QCOMPARE(QFileInfo(link(chromiumFolder())).symLinkTarget(), chromeManifest());
        // Nothing is created under ~/.config, so Chrome and Chromium used only the XDG folder.
        QVERIFY(!QFileInfo::exists(homeDir() + "/.config/google-chrome"));
    }

    void registeringAgainRewritesManifestsAndKeepsLinks()
    {
        QVERIFY(RegistrationManager().reg(false).isSuccess());
        // Overwriting the manifest checks that a second reg rewrites it. Reading through the link
        // shows that the existing link still reaches the fresh content.
        writeFile(chromeManifest(), "stale");
        QVERIFY(RegistrationManager().reg(false).isSuccess());
        QCOMPARE(readFile(link(chromeFolder())), expectedManifest(false));
        QCOMPARE(QFileInfo(link(chromeFolder())).symLinkTarget(), chromeManifest());
    }

    void systemScopeWritesRecordAndFails()
    {
        // System scope is refused with "Not supported". The installation record is still written
        // and no manifest is; unreg(true) also fails, but it removes the record.
        const Result<> r = RegistrationManager().reg(true);
        QVERIFY(r.isError());
        QCOMPARE(r.devMessage(), QStringLiteral("Not supported"));
        QVERIFY(QFileInfo::exists(record()));
        QVERIFY(!QFileInfo::exists(chromeManifest()));

        const Result<> u = RegistrationManager().unreg(true);
        QVERIFY(u.isError());
        QCOMPARE(u.devMessage(), QStringLiteral("Not supported"));
        QVERIFY(!QFileInfo::exists(record()));
    }

    // A link of ours that points at an old configuration folder is moved to the current one; what belongs
    // to someone else stays, and registration still succeeds.
    void replacesOurStaleLinkOnly()
    {
        QDir().mkpath(chromeFolder());
        QDir().mkpath(chromiumFolder());
        QDir().mkpath(firefoxFolder());
        // A dangling link into an old folder is enough for the manager to replace it. The Chromium
        // entry is a regular file and the Firefox link points at other.json, and both must
        // survive.
        QVERIFY(QFile::link(homeDir() + "/old/.orvena/kavlo2/manifest-chrome.json", link(chromeFolder())));
        writeFile(link(chromiumFolder()), "someone else's manifest");
        writeFile(homeDir() + "/other.json", "other");
        QVERIFY(QFile::link(homeDir() + "/other.json", link(firefoxFolder())));

        QVERIFY(RegistrationManager().reg(false).isSuccess());
        QCOMPARE(QFileInfo(link(chromeFolder())).symLinkTarget(), chromeManifest());
        QCOMPARE(readFile(link(chromiumFolder())), QByteArray("someone else's manifest"));
        QCOMPARE(QFileInfo(link(firefoxFolder())).symLinkTarget(), homeDir() + "/other.json");
    }

    // Registration goes on past a manifest it cannot write and reports the first failure.
    void unwritableManifestFailsButLinksAreMade()
    {
        // A folder at the manifest's path makes the write fail. The error names that path and
        // carries a user message, yet the links and the Firefox manifest are still made.
        QDir().mkpath(chromeManifest());
        const Result<> r = RegistrationManager().reg(false);
        QVERIFY(r.isError());
        QVERIFY2(r.devMessage().contains(chromeManifest()), qPrintable(r.devMessage()));
        QVERIFY(!r.findUserMessage().toString().isEmpty());
        QCOMPARE(QFileInfo(link(chromeFolder())).symLinkTarget(), chromeManifest());
        QCOMPARE(QFileInfo(link(chromiumFolder())).symLinkTarget(), chromeManifest());
        QCOMPARE(readFile(link(firefoxFolder())), expectedManifest(true));
        QVERIFY(QFileInfo::exists(record()));
    }

    void unregistersLinksManifestsAndRecordButNoForeignFile()
    {
        QVERIFY(RegistrationManager().reg(false).isSuccess());
        // Chromium's link becomes a plain file and Firefox's a link to other.json, so unreg meets
        // one entry of its own and two foreign ones.
        QFile::remove(link(chromiumFolder()));
        writeFile(link(chromiumFolder()), "someone else's manifest");
        writeFile(homeDir() + "/other.json", "other");
        QFile::remove(link(firefoxFolder()));
        QVERIFY(QFile::link(homeDir() + "/other.json", link(firefoxFolder())));

        QVERIFY(RegistrationManager().unreg(false).isSuccess());
        QVERIFY(!QFileInfo(link(chromeFolder())).isSymLink());
        QVERIFY(!QFileInfo::exists(link(chromeFolder())));
        QVERIFY(!QFileInfo(link(firefoxFolder())).isSymLink());
        QCOMPARE(readFile(homeDir() + "/other.json"), QByteArray("other"));
        QCOMPARE(readFile(link(chromiumFolder())), QByteArray("someone else's manifest"));
        QVERIFY(!QFileInfo::exists(chromeManifest()));
        QVERIFY(!QFileInfo::exists(firefoxManifest()));
        QVERIFY(!QFileInfo::exists(record()));
        // The browser folder itself stays; only the link inside it is removed.
        QVERIFY(QFileInfo(chromeFolder()).isDir());
    }

    // With nothing registered, unreg still succeeds, so missing files are not treated as errors.
    void unregisteringNothingSucceeds() { QVERIFY(RegistrationManager().unreg(false).isSuccess()); }
};

KAVLO_TEST_MAIN(TestRegistrationManager)
#include "tst_registrationmanager.moc"
