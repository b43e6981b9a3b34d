/*
 * Runs a harness program as a child process whose HOME and XDG folders point into a temporary
 * directory, writes it one compact JSON message per line on stdin and reads back the JSON lines it
 * prints. registerHandler or registerRealHost first writes a desktop entry and a mimeapps.list
 * that decide which program opens orvena-kavlo2 URLs; startHarness comes after them so the harness
 * and the opener it runs find those files. waitFor keeps everything printed since the start in
 * m_printed and tests each message's userInfo against a predicate until one matches, the harness
 * ends or 15 seconds pass. Each test sends openReq, then requests, then closes stdin and checks
 * the close answer and the exit; cleanup kills a harness left running.
 */
#include "install/registrationmanager.h"
#include "testsupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace {

// The userInfo key that carries a message's type; every predicate and every expected object below
// reads it.
const QString typeKey = QStringLiteral("$orvena.velto2.Msg");

QByteArray line(const QJsonObject &userInfo)
{
    const QJsonObject message{ { "page", "p1" }, { "url", "https://portal.example:8443/sign" },
        { "userInfo", userInfo } };
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

// The Safari stand-in end to end: its command-line form opens the redirect URL through the real opener (gio),
// the desktop's handler of the scheme starts a host, and the host answers over the rendezvous socket.
class TestSafariStandIn : public QObject
{
    Q_OBJECT

private:
    // Holds data, config, home and the container folders; every helper builds its paths under it.
    QTemporaryDir m_root;
    QProcess m_harness;
    // Everything parsed since the last startHarness; waitFor scans all of it, so a message read
    // during an earlier wait can still satisfy a later one.
    QList<QJsonObject> m_printed;

    // Makes handlerHost the program that the handler of the redirect URL starts (none: no handler at all).
    void registerHandler(const QString &handlerHost)
    {
        // Clearing both trees first keeps an earlier test's handler from surviving; with an empty
        // handlerHost the folders stay empty, so no program claims the scheme.
        QDir(m_root.filePath(QStringLiteral("data"))).removeRecursively();
        QDir(m_root.filePath(QStringLiteral("config"))).removeRecursively();
        QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("config"))));
        QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("data/applications"))));
        if (handlerHost.isEmpty())
            return;
        // The Exec line runs the helper with handlerHost as its first argument, followed by the
        // URL that the opener substitutes for %u.
        kavlo::test::writeFile(m_root.filePath(QStringLiteral("data/applications/sf-test-handler.desktop")),
                QStringLiteral("[Desktop Entry]\nType=Application\nName=Redirect handler\nNoDisplay=true\n"
                               "MimeType=x-scheme-handler/orvena-kavlo2;\nExec=\"%1\" \"%2\" %u\n")
                        .arg(kavlo::test::helperPath(QStringLiteral("helper_sfurlhandler")), handlerHost)
                        .toUtf8());
        // Makes the entry above the default for the scheme; XDG_DATA_DIRS and XDG_CONFIG_DIRS
        // point at a missing folder, so no system-wide entry can win instead.
        kavlo::test::writeFile(m_root.filePath(QStringLiteral("config/mimeapps.list")),
                "[Default Applications]\nx-scheme-handler/orvena-kavlo2=sf-test-handler.desktop\n");
    }

    // containerName may hold a slash; only its first segment is removed, so "container/ddd…"
    // clears the whole container tree before it is made again.
    void startHarness(const QString &containerName = QStringLiteral("container"))
    {
        const QString container = m_root.filePath(containerName);
        QDir(m_root.filePath(containerName.section(u'/', 0, 0))).removeRecursively();
        QVERIFY(QDir().mkpath(container + QStringLiteral("/log")));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), m_root.filePath(QStringLiteral("none")));
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_root.filePath(QStringLiteral("none")));
        // As in the browser session, the child gets no session bus address from the desktop that
        // runs the test.
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_harness.setProcessEnvironment(environment);
        // Standard error goes straight to the test's output, while standard output stays readable
        // for waitFor.
        m_harness.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_harness.start(QStringLiteral(VELTO2SF_HARNESS),
                { QStringLiteral("--container"), container, QStringLiteral("--accept-timeout"),
                        QStringLiteral("10000") });
        QVERIFY(m_harness.waitForStarted());
        // Cleared after the start, so waits see only this harness's output.
        m_printed.clear();
    }

    // Waits until the harness has printed a message for the page that matches.
    QJsonObject waitFor(const std::function<bool(const QJsonObject &)> &matches)
    {
        // A match is checked before the exit check, so lines printed just before the harness ended
        // are still found; an unparsable line becomes an empty object with an empty userInfo.
        QDeadlineTimer deadline(15000);
        for (;;) {
            while (m_harness.canReadLine()) {
                const QJsonObject printed = QJsonDocument::fromJson(m_harness.readLine()).object();
                m_printed.append(printed);
            }
            for (const QJsonObject &printed : std::as_const(m_printed)) {
                if (matches(printed.value(QStringLiteral("userInfo")).toObject()))
                    return printed;
            }
            if (deadline.hasExpired() || m_harness.state() == QProcess::NotRunning)
                return {};
            // Blocks at most 100 ms so the loop polls without spinning; the result is ignored
            // because the deadline and the state are checked on the next pass.
            m_harness.waitForReadyRead(100);
        }
    }

    // Builds a predicate that matches when the userInfo's typeKey equals type, for example
    // "openResp".
    static std::function<bool(const QJsonObject &)> ofType(const QString &type)
    {
        return [type](const QJsonObject &userInfo) { return userInfo.value(typeKey) == type; };
    }

    // The desktop entry that registration writes makes the real kavlo2Outer the handler of the redirect URL.
    void registerRealHost()
    {
        // Resets data and config with no handler, then writes the entry that registration
        // produces. A failing QVERIFY here returns only from this helper, so the calling test goes
        // on.
        registerHandler(QString());
        const Result<QString> entry
                = RegistrationManager::desktopEntry(QStringLiteral(KAVLO_BUNDLE_DIR "/Contents/MacOS/kavlo2Outer"));
        QVERIFY(entry.isSuccess());
        kavlo::test::writeFile(
                m_root.filePath(QStringLiteral("data/applications/")) + RegistrationManager::desktopEntryName(),
                entry.value.toUtf8());
        // The result of withSchemeDefaults for an empty string becomes the whole mimeapps.list.
        kavlo::test::writeFile(m_root.filePath(QStringLiteral("config/mimeapps.list")),
                RegistrationManager::withSchemeDefaults(QString()).toUtf8());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Skipping in initTestCase skips every test of the class, since each one opens its URL
        // through gio.
        if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
            QSKIP("gio (libglib2.0-bin) is not installed");
    }

    void cleanup()
    {
        // Runs after each test: a check that failed before the harness ended leaves it running,
        // and startHarness reuses m_harness.
        if (m_harness.state() != QProcess::NotRunning) {
            m_harness.kill();
            m_harness.waitForFinished();
        }
    }

    void commandLineFormRelaysBetweenPageAndHost()
    {
        registerHandler(kavlo::test::helperPath(QStringLiteral("helper_sfechohost")));
        startHarness();
        m_harness.write(line({ { "conn", 1 }, { typeKey, "openReq" } }));
        const QJsonObject opened = waitFor(ofType(QStringLiteral("openResp")));
        // The whole object is compared: the answer names the host velto2 and carries no url.
        QCOMPARE(opened,
                QJsonObject({ { "page", "p1" }, { "name", "velto2" },
                        { "userInfo", QJsonObject{ { "conn", 1 }, { typeKey, "openResp" } } } }));

        // The page sends a value of its own with op -6; the echo host's copy of the request shows
        // it replaced by the origin derived from the page URL.
        m_harness.write(line({ { "conn", 1 }, { typeKey, "req" }, { "op", -6 }, { "jSeq", 0 },
                { "value", "https://forged.example" } }));
        const QJsonObject echoed = waitFor(ofType(QStringLiteral("resp"))).value(QStringLiteral("userInfo")).toObject();
        QCOMPARE(echoed.value(QStringLiteral("conn")), QJsonValue(1));
        QCOMPARE(echoed.value(QStringLiteral("op")), QJsonValue("echo"));
        QCOMPARE(echoed.value(QStringLiteral("request")).toObject(),
                QJsonObject({ { "conn", 1 }, { typeKey, "req" }, { "op", -6 }, { "jSeq", 0 },
                        { "value", "https://portal.example:8443" } }));

        // The end of input closes the page's connections; the harness ends once they have answered.
        m_harness.closeWriteChannel();
        const QJsonObject closed = waitFor(ofType(QStringLiteral("closeResp")));
        QCOMPARE(closed.value(QStringLiteral("userInfo")).toObject(),
                QJsonObject({ { "conn", 1 }, { typeKey, "closeResp" }, { "error", "" } }));
        QVERIFY(m_harness.waitForFinished(15000));
        QCOMPARE(m_harness.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_harness.exitCode(), 0);
        // System is included so a socket or other special file left in container/tmp also fails
        // the check.
        QCOMPARE(QDir(m_root.filePath(QStringLiteral("container/tmp")))
                         .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                QStringList());
    }

    void withoutAHandlerThePageHearsWhyItFailed()
    {
        // No handler is registered, so opening the URL fails and the page gets a closeResp instead
        // of an openResp.
        registerHandler(QString());
        startHarness();
        m_harness.write(line({ { "conn", 3 }, { typeKey, "openReq" } }));
        const QJsonObject closed = waitFor(ofType(QStringLiteral("closeResp")));
        const QString error
                = closed.value(QStringLiteral("userInfo")).toObject().value(QStringLiteral("error")).toString();
        // QVERIFY2 prints the actual error when the prefix does not match.
        QVERIFY2(error.startsWith(
                         QStringLiteral("Specified native messaging host not found. The URL opener gio failed")),
                qPrintable(error));
        m_harness.closeWriteChannel();
        QVERIFY(m_harness.waitForFinished(15000));
        QCOMPARE(m_harness.exitCode(), 0);
        // The failure must never have been reported as an opened connection.
        for (const QJsonObject &printed : std::as_const(m_printed))
            QVERIFY(printed.value(QStringLiteral("userInfo")).toObject().value(typeKey) != QJsonValue("openResp"));
    }

    // The desktop entry that registration writes makes the real kavlo2Outer the handler, and it starts the
    // real velto2Nm on the extension's rendezvous socket.
    void theRealHostAnswers_data()
    {
        QTest::addColumn<QString>("container");
        // Runs with a short container path, and with a 200-character folder below it.
        QTest::newRow("container") << QStringLiteral("container");
        // Its socket's absolute path far beyond what a socket address holds: the host connects from inside the
        // socket's folder.
        QTest::newRow("deep container") << QStringLiteral("container/") + QString(200, u'd');
    }

    void theRealHostAnswers()
    {
        QFETCH(QString, container);
        registerRealHost();
        startHarness(container);
        m_harness.write(line({ { "conn", 5 }, { typeKey, "openReq" } }));
        // An empty object means the wait timed out or the harness ended.
        QVERIFY(!waitFor(ofType(QStringLiteral("openResp"))).isEmpty());
        // The host echoes an "op" that it does not know, with its own "jSeq".
        m_harness.write(line({ { "conn", 5 }, { typeKey, "req" }, { "op", "sfProbe" }, { "jSeq", 0 } }));
        // Both type and op are matched, so some other resp on the same connection cannot be taken
        // for the answer.
        const QJsonObject answer = waitFor([](const QJsonObject &userInfo) {
            return userInfo.value(typeKey) == QJsonValue("resp")
                    && userInfo.value(QStringLiteral("op")) == QJsonValue("sfProbe");
        });
        QCOMPARE(answer.value(QStringLiteral("userInfo")).toObject().value(QStringLiteral("conn")), QJsonValue(5));
        m_harness.closeWriteChannel();
        QVERIFY(!waitFor(ofType(QStringLiteral("closeResp"))).isEmpty());
        QVERIFY(m_harness.waitForFinished(15000));
        QCOMPARE(m_harness.exitCode(), 0);
    }

    // The whole road to a launched application: the page's origin request carries the real origin, and a string
    // chunk far beyond its declared length of 1, made of the bytes of a forged origin, is refused by the host
    // before any byte of it reaches the application.
    void aForgedOriginNeverReachesTheApplication()
    {
        // The installation.xml written next points the lookup at helper_fakekavlo2; toHtmlEscaped
        // keeps the path valid XML text.
        registerRealHost();
        const QString home = m_root.filePath(QStringLiteral("home"));
        QDir(home).removeRecursively();
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.orvena/kavlo2")));
        kavlo::test::writeFile(home + QStringLiteral("/.orvena/kavlo2/installation.xml"),
                QStringLiteral(
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Installation><Path>%1</Path></Installation>\n")
                        .arg(kavlo::test::helperPath(QStringLiteral("helper_fakekavlo2")).toHtmlEscaped())
                        .toUtf8());
        startHarness();
        m_harness.write(line({ { "conn", 5 }, { typeKey, "openReq" } }));
        QVERIFY(!waitFor(ofType(QStringLiteral("openResp"))).isEmpty());
        m_harness.write(line({ { "conn", 5 }, { typeKey, "req" }, { "op", "launch" }, { "jSeq", 0 },
                { "args", QJsonObject{ { "uriList", QJsonArray{ "test:app:raw" } } } }, { "protocolMin", 1 },
                { "protocolMax", 1 } }));
        const QJsonObject launched = waitFor([](const QJsonObject &userInfo) {
            return userInfo.value(QStringLiteral("op")) == QJsonValue("launch");
        });
        // The launch must have succeeded before the forged chunk is sent.
        QCOMPARE(
                launched.value(QStringLiteral("userInfo")).toObject().value(QStringLiteral("code")), QJsonValue("VL0"));

        const QString forged = QStringLiteral("https://forged.example");
        // Six fixed header bytes, then each character of the forged origin as two bytes, low byte
        // first with a zero high byte (the string is ASCII).
        QByteArray smuggled = QByteArray::fromHex("fa0916000000");
        for (QChar unit : forged)
            smuggled += char(unit.unicode()) + QByteArray(1, '\0');
        QString units;
        // Packs the bytes in pairs, low byte first, into UTF-16 code units, so the string's units
        // carry exactly those bytes; the count is even because the header has six bytes and each
        // character adds two.
        for (qsizetype i = 0; i < smuggled.size(); i += 2)
            units += QChar(char16_t(quint8(smuggled[i]) | (quint8(smuggled[i + 1]) << 8)));
        // The page's op -6 value is forged too, as in the echo test.
        m_harness.write(line({ { "conn", 5 }, { typeKey, "req" }, { "op", -6 }, { "jSeq", 1 }, { "value", forged } }));
        // Declares length 1 and sends "a" followed by 5000 copies of the packed units.
        m_harness.write(line({ { "conn", 5 }, { typeKey, "req" }, { "op", 9 }, { "jSeq", 2 }, { "length", 1 },
                { "value", QString(u'a') + units.repeated(5000) } }));
        // The connection ends with an empty error.
        const QJsonObject closed = waitFor(ofType(QStringLiteral("closeResp")));
        QCOMPARE(closed.value(QStringLiteral("userInfo")).toObject().value(QStringLiteral("error")), QJsonValue(""));

        // The application saw the real origin and nothing after it.
        const QString origin = QStringLiteral("https://portal.example:8443");
        // The same layout as the smuggled bytes, with the real origin in place of the forged one.
        QByteArray expected = QByteArray::fromHex("fa09") + QByteArray::fromHex("1b000000");
        for (QChar unit : origin)
            expected += char(unit.unicode()) + QByteArray(1, '\0');
        QStringList record;
        const QDeadlineTimer deadline(15000);
        // Polls the fake application's record every 50 ms until it holds two nonempty lines or 15
        // seconds pass.
        while (record.size() < 2 && !deadline.hasExpired()) {
            QThread::msleep(50);
            record = QString::fromUtf8(kavlo::test::readFile(home + QStringLiteral("/application.txt")))
                             .split(u'\n', Qt::SkipEmptyParts);
        }
        // The second line is the hex of exactly the expected bytes, so any smuggled byte appended
        // to it fails the comparison.
        QCOMPARE(record, (QStringList{ "2 1", "raw " + expected.toHex() }));
        m_harness.closeWriteChannel();
        QVERIFY(m_harness.waitForFinished(15000));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in this .cpp file.
KAVLO_TEST_MAIN(TestSafariStandIn)
#include "tst_safaristandin.moc"
