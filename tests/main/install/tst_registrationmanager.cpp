/*
 * Checks how RegistrationManager registers a native messaging host and a URL scheme handler inside
 * the test home folder. Before each case, init clears the XDG variables and deletes the files the
 * manager writes, and cleanup deletes them again afterwards. The static path helpers rebuild where
 * reg should put the two manifests, their links in three folders, and the record. expectedManifest
 * and ourLines rebuild the exact bytes expected. Most cases call reg or unreg and compare the
 * files; the _data tables feed text straight to withSchemeDefaults and withoutSchemeDefaults, and
 * some cases run update-desktop-database, gio and an opener for real.
 */
#include "foundation/locations.h"
#include "install/registrationmanager.h"
#include "schemedesktop.h"
#include "testsupport.h"

#include <QProcess>
#include <QStandardPaths>

using namespace kavlo::test;

// QtTest runs the private slots in declaration order, calling init before each case and cleanup
// after it.
class TestRegistrationManager : public QObject
{
    Q_OBJECT

private:
    // Configuration base that chromeFolder and chromiumFolder build on. init sets it to ~/.config,
    // and followsXdgConfigHome moves it to ~/xdg so the expected links follow XDG_CONFIG_HOME the
    // way reg does.
    QString m_config;

    QString chromeFolder() const { return m_config + QLatin1String("/google-chrome/NativeMessagingHosts"); }
    QString chromiumFolder() const { return m_config + QLatin1String("/chromium/NativeMessagingHosts"); }
    // This folder stays below the home folder whatever XDG_CONFIG_HOME holds, so it needs no
    // m_config and can be static.
    static QString firefoxFolder() { return homeDir() + QLatin1String("/.mozilla/native-messaging-hosts"); }
    // The link has the same name in all three folders; the links in chromeFolder and
    // chromiumFolder both point at chromeManifest.
    static QString link(const QString &folder) { return folder + QLatin1String("/sk.orvena.velto2.nm.json"); }
    static QString chromeManifest() { return Locations::dirConfig() + QLatin1String("/manifest-chrome.json"); }
    static QString firefoxManifest() { return Locations::dirConfig() + QLatin1String("/manifest-firefox.json"); }
    // Record of the installation. The system-scope case shows that reg writes it even when it
    // fails and that unreg removes it.
    static QString record() { return Locations::dirConfig() + QLatin1String("/installation.xml"); }

    // Builds the manifest byte for byte as reg must write it: four-space indent, keys in a fixed
    // order, and a closing line feed. In the non-firefox form, each comma-separated id of
    // KAVLO_CHROME_EXTENSION_IDS becomes one origin line, so ids "a,b" give two lines joined by a
    // comma and a line feed.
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
        // cleanPath folds the three ".." steps above the test program's folder, so the expected
        // host path holds no dot segments and must match reg's path exactly.
        const QByteArray host = QFile::encodeName(QDir::cleanPath(
                QCoreApplication::applicationDirPath() + "/../../../velto2Nm.app/Contents/MacOS/velto2Nm"));
        return "{\n" + list
                + "    \"description\": \"Velto 2 native messaging host\",\n"
                  "    \"name\": \"sk.orvena.velto2.nm\",\n"
                  "    \"path\": \""
                + host + "\",\n    \"type\": \"stdio\"\n}\n";
    }

    // The desktop entry and mimeapps.list at their default places, used when no XDG variable is
    // set.
    static QString desktopEntry() { return homeDir() + "/.local/share/applications/sk.orvena.kavlo2.desktop"; }
    static QString mimeApps() { return homeDir() + "/.config/mimeapps.list"; }
    // The three lines reg adds to [Default Applications], one per scheme, each naming the desktop
    // entry.
    static QByteArray ourLines()
    {
        return "x-scheme-handler/orvena-kavlo2=sk.orvena.kavlo2.desktop\n"
               "x-scheme-handler/orvena-kavlo2s=sk.orvena.kavlo2.desktop\n"
               "x-scheme-handler/orvena-kavlo2f=sk.orvena.kavlo2.desktop\n";
    }

    // Deletes what these cases may create below the home folder and in the configuration folder,
    // so no case sees files left by an earlier one.
    void removeAll()
    {
        // Whole trees go, so links, the desktop entry, mimeapps.list and ~/xdg from earlier cases
        // leave nothing behind. ~/xdgdata is not among them, and its case removes it itself.
        QDir(homeDir() + "/.local").removeRecursively();
        QDir(homeDir() + "/.config").removeRecursively();
        QDir(homeDir() + "/.mozilla").removeRecursively();
        QDir(homeDir() + "/xdg").removeRecursively();
        // unwritableManifestFailsButLinksAreMade puts a folder where the chrome manifest belongs.
        // QFile::remove cannot delete a folder, so the path is first removed as a tree.
        QDir(chromeManifest()).removeRecursively();
        QFile::remove(chromeManifest());
        QFile::remove(firefoxManifest());
        QFile::remove(record());
    }

private slots:
    void init()
    {
        // With both variables unset, reg falls back to ~/.config and ~/.local/share, which the
        // path helpers assume. m_config is reset because followsXdgConfigHome changes it.
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
        m_config = homeDir() + QLatin1String("/.config");
        removeAll();
    }

    void cleanup() { removeAll(); }

    void registersManifestsLinksAndRecord()
    {
        // From an empty home, one per-user reg writes both manifests and the record and links all
        // three folders.
        const Result<> r = RegistrationManager().reg(false);
        QVERIFY2(r.isSuccess(), qPrintable(r.trace()));
        QCOMPARE(readFile(chromeManifest()), expectedManifest(false));
        QCOMPARE(readFile(firefoxManifest()), expectedManifest(true));
        QVERIFY(QFileInfo::exists(record()));
        // symLinkTarget gives the absolute target, so each link must point at the manifest's own
        // path, not at a copy.
        QCOMPARE(QFileInfo(link(chromeFolder())).symLinkTarget(), chromeManifest());
        QCOMPARE(QFileInfo(link(chromiumFolder())).symLinkTarget(), chromeManifest());
        QCOMPARE(QFileInfo(link(firefoxFolder())).symLinkTarget(), firefoxManifest());
    }

    void followsXdgConfigHome()
    {
        // Both the variable and m_config move to ~/xdg, so chromeFolder and chromiumFolder now
        // name folders below it.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(homeDir() + "/xdg"));
        m_config = homeDir() + QLatin1String("/xdg");
        QVERIFY(RegistrationManager().reg(false).isSuccess());
        QCOMPARE(QFileInfo(link(chromeFolder())).symLinkTarget(), chromeManifest());
        QCOMPARE(QFileInfo(link(chromiumFolder())).symLinkTarget(), chromeManifest());
        // Once XDG_CONFIG_HOME is set, nothing may be made at the default place.
        QVERIFY(!QFileInfo::exists(homeDir() + "/.config/google-chrome"));
    }

    void registeringAgainRewritesManifestsAndKeepsLinks()
    {
        QVERIFY(RegistrationManager().reg(false).isSuccess());
        // Spoils the file the link points at, so the second reg must rewrite the manifest and not
        // only check that the link exists.
        writeFile(chromeManifest(), "stale");
        QVERIFY(RegistrationManager().reg(false).isSuccess());
        // Reading through the link shows that the file the link reaches was rewritten in place.
        QCOMPARE(readFile(link(chromeFolder())), expectedManifest(false));
        QCOMPARE(QFileInfo(link(chromeFolder())).symLinkTarget(), chromeManifest());
    }

    void systemScopeWritesRecordAndFails()
    {
        // System scope is refused with the developer message "Not supported". The record is still
        // written, but no manifest is.
        const Result<> r = RegistrationManager().reg(true);
        QVERIFY(r.isError());
        QCOMPARE(r.devMessage(), QStringLiteral("Not supported"));
        QVERIFY(QFileInfo::exists(record()));
        QVERIFY(!QFileInfo::exists(chromeManifest()));

        // unreg(true) fails the same way but removes the record, so a failed system-scope attempt
        // leaves nothing behind.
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
        // A dangling link to a manifest of the same name in an older configuration folder counts
        // as ours, so reg retargets it at chromeManifest.
        QVERIFY(QFile::link(homeDir() + "/old/.orvena/kavlo2/manifest-chrome.json", link(chromeFolder())));
        // A plain file is not a link, so reg leaves its text as it is.
        writeFile(link(chromiumFolder()), "someone else's manifest");
        writeFile(homeDir() + "/other.json", "other");
        // A link to a file of another name is foreign and keeps its target.
        QVERIFY(QFile::link(homeDir() + "/other.json", link(firefoxFolder())));

        QVERIFY(RegistrationManager().reg(false).isSuccess());
        QCOMPARE(QFileInfo(link(chromeFolder())).symLinkTarget(), chromeManifest());
        QCOMPARE(readFile(link(chromiumFolder())), QByteArray("someone else's manifest"));
        QCOMPARE(QFileInfo(link(firefoxFolder())).symLinkTarget(), homeDir() + "/other.json");
    }

    // Registration goes on past a manifest it cannot write and reports the first failure.
    void unwritableManifestFailsButLinksAreMade()
    {
        // A folder at the manifest's path makes writing that manifest fail.
        QDir().mkpath(chromeManifest());
        const Result<> r = RegistrationManager().reg(false);
        QVERIFY(r.isError());
        // The error names the manifest's path, and a message for the user is set as well.
        QVERIFY2(r.devMessage().contains(chromeManifest()), qPrintable(r.devMessage()));
        QVERIFY(!r.findUserMessage().toString().isEmpty());
        // The links are made although their target could not be written. The firefox manifest and
        // the record are still written.
        QCOMPARE(QFileInfo(link(chromeFolder())).symLinkTarget(), chromeManifest());
        QCOMPARE(QFileInfo(link(chromiumFolder())).symLinkTarget(), chromeManifest());
        QCOMPARE(readFile(link(firefoxFolder())), expectedManifest(true));
        QVERIFY(QFileInfo::exists(record()));
    }

    void unregistersLinksManifestsAndRecordButNoForeignFile()
    {
        QVERIFY(RegistrationManager().reg(false).isSuccess());
        // Swaps the chromium link for a plain file and the firefox link for a link to other.json,
        // to see what unreg leaves in place.
        QFile::remove(link(chromiumFolder()));
        writeFile(link(chromiumFolder()), "someone else's manifest");
        writeFile(homeDir() + "/other.json", "other");
        QFile::remove(link(firefoxFolder()));
        QVERIFY(QFile::link(homeDir() + "/other.json", link(firefoxFolder())));

        QVERIFY(RegistrationManager().unreg(false).isSuccess());
        // The chromeFolder link goes entirely. The firefoxFolder entry is no link afterwards, yet
        // other.json behind it keeps its text, and the plain chromium file stays.
        QVERIFY(!QFileInfo(link(chromeFolder())).isSymLink());
        QVERIFY(!QFileInfo::exists(link(chromeFolder())));
        QVERIFY(!QFileInfo(link(firefoxFolder())).isSymLink());
        QCOMPARE(readFile(homeDir() + "/other.json"), QByteArray("other"));
        QCOMPARE(readFile(link(chromiumFolder())), QByteArray("someone else's manifest"));
        QVERIFY(!QFileInfo::exists(chromeManifest()));
        QVERIFY(!QFileInfo::exists(firefoxManifest()));
        QVERIFY(!QFileInfo::exists(record()));
        // Only the link inside is removed; the folder itself stays.
        QVERIFY(QFileInfo(chromeFolder()).isDir());
    }

    void unregisteringNothingSucceeds()
    {
        // unreg on an empty home succeeds and creates no mimeapps.list just to take nothing out of
        // it.
        QVERIFY(RegistrationManager().unreg(false).isSuccess());
        QVERIFY(!QFileInfo::exists(mimeApps()));
    }

    // kavlo2Outer of this bundle becomes the default handler of the three schemes; a foreign line of
    // mimeapps.list stays through registration and unregistration.
    void schemeHandlerRegisteredAndRemoved()
    {
        // A foreign default that must survive both reg and unreg.
        writeFile(mimeApps(), "[Default Applications]\ntext/html=firefox.desktop\n");
        QVERIFY(RegistrationManager().reg(false).isSuccess());
        // outerProgram lies four folders above the test program's folder, in MacOS. The Exec line
        // must run exactly that path.
        const QString outer
                = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../../../../MacOS/kavlo2Outer");
        QCOMPARE(RegistrationManager::outerProgram(), outer);
        // Exec quotes the path and passes the URL as the %u field code after --open-url. MimeType
        // lists all three schemes, each ending in a semicolon.
        QCOMPARE(readFile(desktopEntry()),
                "[Desktop Entry]\nType=Application\nName=Kavlo 2\nExec=\"" + QFile::encodeName(outer)
                        + "\" --open-url %u\nTerminal=false\nNoDisplay=true\n"
                          "MimeType=x-scheme-handler/orvena-kavlo2;x-scheme-handler/orvena-kavlo2s;"
                          "x-scheme-handler/orvena-kavlo2f;\n");
        // Our lines follow the foreign line at the end of the existing section.
        QCOMPARE(readFile(mimeApps()), "[Default Applications]\ntext/html=firefox.desktop\n" + ourLines());

        QVERIFY(RegistrationManager().unreg(false).isSuccess());
        QVERIFY(!QFileInfo::exists(desktopEntry()));
        QCOMPARE(readFile(mimeApps()), QByteArray("[Default Applications]\ntext/html=firefox.desktop\n"));
    }

    void schemeHandlerFollowsXdgFolders()
    {
        // With both variables pointing elsewhere, mimeapps.list goes below ~/xdg and the entry
        // below ~/xdgdata/applications.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(homeDir() + "/xdg"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(homeDir() + "/xdgdata"));
        const Result<> r = RegistrationManager().reg(false);
        // Unset before the checks, which return early on failure; init unsets it again for the
        // next case anyway.
        qunsetenv("XDG_DATA_HOME");
        QVERIFY(r.isSuccess());
        QCOMPARE(readFile(homeDir() + "/xdg/mimeapps.list"), "[Default Applications]\n" + ourLines());
        QVERIFY(QFileInfo::exists(homeDir() + "/xdgdata/applications/sk.orvena.kavlo2.desktop"));
        QVERIFY(!QFileInfo::exists(mimeApps()));
        // removeAll does not cover ~/xdgdata, so the case deletes it here.
        QDir(homeDir() + "/xdgdata").removeRecursively();
    }

    void registeredDefaults_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");

        // No text at all gives a new section holding only our lines.
        QTest::newRow("no file") << QByteArray() << "[Default Applications]\n" + ourLines();
        // Our lines go at the end of the section, before the blank line that leads into the next
        // section. The comment line and the other section keep their place.
        QTest::newRow("at the end of the section, other sections kept")
                << QByteArray("# mine\n[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\n"
                              "text/plain=gedit.desktop;\n")
                << "# mine\n[Default Applications]\ntext/html=firefox.desktop\n" + ourLines()
                        + "\n[Added Associations]\ntext/plain=gedit.desktop;\n";
        // A line for one of our schemes that names another handler is dropped, even with blanks
        // around "=", and our three lines are appended, so each scheme keeps a single default.
        QTest::newRow("another handler of our scheme replaced")
                << QByteArray("[Default Applications]\nx-scheme-handler/orvena-kavlo2 = other.desktop\n"
                              "x-scheme-handler/https=firefox.desktop\n")
                << "[Default Applications]\nx-scheme-handler/https=firefox.desktop\n" + ourLines();
        // Without the section, the missing final line feed is added, then a blank line and a new
        // section with our lines. The line in [Added Associations] is not touched.
        QTest::newRow("no section, no closing line feed")
                << QByteArray("[Added Associations]\nx-scheme-handler/orvena-kavlo2=sk.orvena.kavlo2.desktop;")
                << "[Added Associations]\nx-scheme-handler/orvena-kavlo2=sk.orvena.kavlo2.desktop;\n\n"
                   "[Default Applications]\n"
                        + ourLines();
        // Text that already holds our lines comes back unchanged, with no second copy.
        QTest::newRow("registered already")
                << "[Default Applications]\n" + ourLines() << "[Default Applications]\n" + ourLines();
    }

    void registeredDefaults()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        // The text goes through QString both ways, so the comparison is on UTF-8 bytes.
        QCOMPARE(RegistrationManager::withSchemeDefaults(QString::fromUtf8(before)).toUtf8(), after);
    }

    void removedDefaults_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");

        // Only our three lines are removed, and the lines around them close up.
        QTest::newRow("ours only") << "[Default Applications]\na/b=c.desktop\n" + ourLines() + "d/e=f.desktop\n"
                                   << QByteArray("[Default Applications]\na/b=c.desktop\nd/e=f.desktop\n");
        // A line for our scheme that names another handler is not ours, and it stays.
        QTest::newRow("a line naming another handler now stays")
                << QByteArray("[Default Applications]\nx-scheme-handler/orvena-kavlo2=other.desktop\n")
                << QByteArray("[Default Applications]\nx-scheme-handler/orvena-kavlo2=other.desktop\n");
        // In a list of handlers only our entry is dropped: "sk.orvena.kavlo2.desktop;o.desktop;"
        // becomes "o.desktop;".
        QTest::newRow("ours among others")
                << QByteArray("[Default "
                              "Applications]\nx-scheme-handler/orvena-kavlo2=sk.orvena.kavlo2.desktop;o.desktop;\n")
                << QByteArray("[Default Applications]\nx-scheme-handler/orvena-kavlo2=o.desktop;\n");
        // Only [Default Applications] is edited, so our handler named in another section stays.
        QTest::newRow("other sections stay")
                << QByteArray("[Added Associations]\nx-scheme-handler/orvena-kavlo2=sk.orvena.kavlo2.desktop;\n")
                << QByteArray("[Added Associations]\nx-scheme-handler/orvena-kavlo2=sk.orvena.kavlo2.desktop;\n");
    }

    void removedDefaults()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QCOMPARE(RegistrationManager::withoutSchemeDefaults(QString::fromUtf8(before)).toUtf8(), after);
    }

    // The real opener runs the program of the entry, whatever characters its path holds.
    void entryQuotesOddPaths_data()
    {
        // Each folder name holds characters that quoting in the entry or a shell could take as
        // quotes, variables, separators, comments or field codes.
        QTest::addColumn<QString>("folder");
        QTest::newRow("blank") << QStringLiteral("Kavlo 2.app");
        QTest::newRow("quote, backquote, dollar, backslash") << QStringLiteral("a\"b`c$d\\e $HOME");
        QTest::newRow("semicolon, equals, hash") << QStringLiteral("x;y=z#w");
        QTest::newRow("percent, field codes") << QStringLiteral("100% %u %f");
    }

    void entryQuotesOddPaths()
    {
        QFETCH(QString, folder);
        kavlo::test::SchemeDesktop desktop;
        // The handler lies below the odd folder, so the Exec line must carry the folder name
        // intact.
        const QString program = desktop.root() + QLatin1Char('/') + folder + QLatin1String("/handler");
        // helper_argrecorder notes the arguments it is started with, so the case can check what
        // the opener passed.
        QVERIFY(kavlo::test::SchemeDesktop::copyProgram(helperPath(QStringLiteral("helper_argrecorder")), program));
        QVERIFY(desktop.registerHandler(program));
        // Exactly one call must be recorded, with two arguments: --open-url and the URL unchanged.
        QCOMPARE(desktop.open(QStringLiteral("orvena-kavlo2f:a.vexo")), 0);
        QCOMPARE(kavlo::test::SchemeDesktop::recorded(program),
                (QList<QStringList>{ { QStringLiteral("--open-url"), QStringLiteral("orvena-kavlo2f:a.vexo") } }));
    }

    // A "%" of the path is no field code. GLib's opener looks for the program before it expands "%%", so such
    // a path is handed to env.
    void percentInPathIsDoubled()
    {
        const Result<QString> entry = RegistrationManager::desktopEntry(QStringLiteral("/a%u b/kavlo2Outer"));
        QVERIFY(entry.isSuccess());
        // Only the trailing %u stays a field code. The "%u" inside the path is doubled, and the
        // path is quoted after env.
        QVERIFY2(entry.value.contains(QStringLiteral("\nExec=env \"/a%%u b/kavlo2Outer\" --open-url %u\n")),
                qPrintable(entry.value));
    }

    // Registration writes the entry and the desktop's handler cache beside it, so the handler is registered,
    // not only a default: the real opener reaches a handler below a folder with "%" in its name.
    void registeredHandlerReachedByTheOpener()
    {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
        // The case needs the real cache tool, so a missing tool fails the case rather than
        // skipping it.
        QVERIFY2(!tool.isEmpty(), "update-desktop-database is missing: run scripts/setup.sh");
        kavlo::test::SchemeDesktop desktop;
        // Both XDG folders point at the helper's folders, so the entry, mimeapps.list and the
        // cache land where the opener looks. init unsets them for the next case.
        qputenv("XDG_DATA_HOME", QFile::encodeName(desktop.dataHome()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(desktop.configHome()));
        const QString program = desktop.root() + QLatin1String("/100% sure/kavlo2Outer");
        QVERIFY(kavlo::test::SchemeDesktop::copyProgram(helperPath(QStringLiteral("helper_argrecorder")), program));

        // regUrlHandler takes the program path directly, here one below a folder whose name holds
        // "%".
        QVERIFY(RegistrationManager().regUrlHandler(program).isSuccess());
        const QString cache = desktop.dataHome() + QLatin1String("/applications/mimeinfo.cache");
        // The cache must list our entry for the scheme, which makes it a registered handler as
        // well as the default.
        QVERIFY2(readFile(cache).contains("x-scheme-handler/orvena-kavlo2s=sk.orvena.kavlo2.desktop;"),
                readFile(cache).constData());
        // The default, then the registered handlers.
        QProcess gio;
        QProcessEnvironment english = desktop.environment();
        // LC_ALL set to C.UTF-8 keeps gio's headings in English so they can be compared.
        english.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        gio.setProcessEnvironment(english);
        gio.start(QStringLiteral("gio"), { QStringLiteral("mime"), QStringLiteral("x-scheme-handler/orvena-kavlo2s") });
        // Waits at most ten seconds for gio to finish.
        QVERIFY(gio.waitForFinished(10000));
        const QStringList mime = QString::fromUtf8(gio.readAllStandardOutput()).split(QLatin1Char('\n'));
        // Line one names the default, line two heads the registered list, and line three is our
        // entry indented by a tab.
        QVERIFY2(mime.size() >= 3 && mime.at(0).endsWith(QLatin1String(": sk.orvena.kavlo2.desktop"))
                        && mime.at(1) == QLatin1String("Registered applications:")
                        && mime.at(2) == QLatin1String("\tsk.orvena.kavlo2.desktop"),
                qPrintable(mime.join(QLatin1Char('\n'))));
        QCOMPARE(desktop.open(QStringLiteral("orvena-kavlo2s://example.org/a.vexo")), 0);
        QCOMPARE(kavlo::test::SchemeDesktop::recorded(program),
                (QList<QStringList>{
                        { QStringLiteral("--open-url"), QStringLiteral("orvena-kavlo2s://example.org/a.vexo") } }));

        // Unregistered, the cache names it no more.
        QVERIFY(RegistrationManager().unregUrlHandler().isSuccess());
        // After unregUrlHandler, the cache no longer names the entry for any type.
        QVERIFY2(!readFile(cache).contains("sk.orvena.kavlo2.desktop"), readFile(cache).constData());
    }

    void controlCharacterInPathRefused()
    {
        // A line feed in the path would start a new key in the entry, such as a second Exec. The
        // entry is refused and no text is returned.
        const Result<QString> entry = RegistrationManager::desktopEntry(QStringLiteral("/a\nExec=evil"));
        QVERIFY(entry.isError());
        QVERIFY(entry.value.isEmpty());
    }
};

KAVLO_TEST_MAIN(TestRegistrationManager)
#include "tst_registrationmanager.moc"
