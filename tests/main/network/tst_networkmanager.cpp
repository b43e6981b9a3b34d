#include "descriptor/xml/xmldocument.h"
#include "messagecapture.h"
#include "network/networkmanager.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QNetworkProxyFactory>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using kavlo::test::MessageCapture;
using kavlo::test::readFile;
using kavlo::test::writeFile;
using Settings = NetworkManager::NetworkSettings;

Q_DECLARE_METATYPE(Settings)

namespace {

const QByteArray NS = "http://orvena.sk/commons/configuration/network/v1.0";

QString configDir()
{
    return kavlo::test::homeDir() + QLatin1String("/.orvena");
}

QString networkXml()
{
    return configDir() + QLatin1String("/network.xml");
}

// Permission bits as the system sees them, or -1.
int fileMode(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QByteArray proxyFile(const QByteArray &proxyContent)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NetworkSettings xmlns=\"" + NS + "\"><Proxy>" + proxyContent
            + "</Proxy></NetworkSettings>\n";
}

// Each field on its own line, the password included: tests only.
QString describe(const Settings &s)
{
    return QStringLiteral("type=%1\nserver=%2\nport=%3\nbypass=%4\npacUrl=%5\nusername=%6\npassword=%7")
            .arg(s.type)
            .arg(s.server)
            .arg(s.port)
            .arg(s.bypass, s.pacUrl, s.username, s.password);
}

// Local names of the elements of the file in document order, with the text of text-only elements.
QStringList elementsOf(const QByteArray &xml)
{
    QStringList out;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            out << reader.name().toString();
    }
    return out;
}

QString elementText(const QByteArray &xml, const QString &name)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name)
            return reader.readElementText();
    }
    return QString();
}

// Files next to network.xml other than network.xml itself and the launcher's own folder.
QStringList leftovers()
{
    QStringList names = QDir(configDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral("network.xml"));
    names.removeAll(QStringLiteral("kavlo2"));
    return names;
}

// Kept out of the test log: one capture runs under a file size limit of 64 bytes.
constexpr auto kSwallow = MessageCapture::Forwarding::Swallow;

Settings sample()
{
    Settings s;
    s.type = NetworkManager::MANUAL;
    s.server = QStringLiteral("proxy.office.example");
    s.port = 3128;
    s.bypass = QStringLiteral("intranet;mail.local  wiki");
    s.pacUrl = QStringLiteral("http://wpad.office.example/proxy.pac");
    s.username = QStringLiteral("j\u00e1n.nov\u00e1k");
    s.password = QStringLiteral("P\u00e4ssw\u00f6rd \u20ac \u4e2d\u6587 ;<&>\"'");
    return s;
}

QByteArray opensslEnc(const QStringList &arguments, const QByteArray &input)
{
    const QByteArray key(KAVLO_NETWORK_PASSWORD_KEY);
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
            QStringList{ QStringLiteral("enc"), QStringLiteral("-aes-128-cbc"), QStringLiteral("-K"),
                    QString::fromLatin1(key), QStringLiteral("-iv"), QString::fromLatin1(key) }
                    + arguments);
    if (!openssl.waitForStarted(60000))
        return "openssl did not start";
    openssl.write(input);
    openssl.closeWriteChannel();
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return "openssl failed: " + openssl.readAllStandardError();
    return openssl.readAllStandardOutput();
}

} // namespace

class TestNetworkManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(XmlDocument::init().isSuccess()); }

    void init()
    {
        QFile::remove(networkXml());
        QDir(networkXml()).removeRecursively();
        for (const QString &name : leftovers())
            QFile::remove(configDir() + QLatin1Char('/') + name);
    }

    void missingFileGivesDefaults()
    {
        MessageCapture capture(MessageCapture::Kind::All, kSwallow);
        const Settings loaded = NetworkManager::loadSettings();
        QCOMPARE(describe(loaded), describe(Settings()));
        QVERIFY2(capture.isEmpty(), qPrintable(capture.all()));
        QVERIFY(!QFile::exists(networkXml()));
    }

    void roundTrip_data()
    {
        QTest::addColumn<Settings>("settings");
        QTest::newRow("manual, non-ASCII password") << sample();
        Settings s;
        QTest::newRow("defaults") << s;
        s.type = NetworkManager::DIRECT;
        s.port = 65535;
        QTest::newRow("direct, highest port") << s;
        s = sample();
        s.type = NetworkManager::PAC;
        s.password.clear();
        QTest::newRow("pac, empty password") << s;
        s.type = NetworkManager::AUTO;
        s.password = QString(100, QLatin1Char('x'));
        QTest::newRow("automatic, long password") << s;
    }
    void roundTrip()
    {
        QFETCH(Settings, settings);
        MessageCapture capture(MessageCapture::Kind::All, kSwallow);
        NetworkManager::instance()->saveSettings(settings);
        QCOMPARE(describe(NetworkManager::loadSettings()), describe(settings));
        QVERIFY2(capture.isEmpty(), qPrintable(capture.all()));

        QCOMPARE(fileMode(networkXml()), 0600);
        QCOMPARE(leftovers(), QStringList());

        const QByteArray xml = readFile(networkXml());
        QVERIFY(xml.startsWith("<?xml"));
        QCOMPARE(elementsOf(xml),
                QStringList({ "NetworkSettings", "Proxy", "Type", "Server", "Port", "Bypass", "PacUrl", "Username",
                        "Password" }));
        QVERIFY(xml.contains("xmlns=\"" + NS + "\""));
        // The password is stored enciphered only.
        if (!settings.password.isEmpty())
            QVERIFY(!QString::fromUtf8(xml).contains(settings.password));
    }

    void typeWordsAreWritten_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("word");
        QTest::newRow("automatic") << int(NetworkManager::AUTO) << "AUTO";
        QTest::newRow("direct") << int(NetworkManager::DIRECT) << "DIRECT";
        QTest::newRow("manual") << int(NetworkManager::MANUAL) << "MANUAL";
        QTest::newRow("pac") << int(NetworkManager::PAC) << "PAC";
        QTest::newRow("unknown value") << 9 << "AUTO";
    }
    void typeWordsAreWritten()
    {
        QFETCH(int, type);
        QFETCH(QString, word);
        Settings s;
        s.type = type;
        NetworkManager::instance()->saveSettings(s);
        QCOMPARE(elementText(readFile(networkXml()), QStringLiteral("Type")), word);
    }

    void storedPasswordDeciphersWithOpenssl()
    {
        const Settings settings = sample();
        NetworkManager::instance()->saveSettings(settings);
        const QString stored = elementText(readFile(networkXml()), QStringLiteral("Password"));
        QVERIFY(!stored.isEmpty());
        QCOMPARE(QString::fromUtf8(opensslEnc({ QStringLiteral("-d"), QStringLiteral("-a"), QStringLiteral("-A") },
                         stored.toLatin1() + '\n')),
                settings.password);

        // And what another program enciphers with the same key reads back.
        const QByteArray foreign
                = opensslEnc({ QStringLiteral("-a"), QStringLiteral("-A") }, QStringLiteral("z\u00e1hada").toUtf8())
                          .trimmed();
        writeFile(networkXml(), proxyFile("<Type>MANUAL</Type><Password>" + foreign + "</Password>"));
        QCOMPARE(NetworkManager::loadSettings().password, QStringLiteral("z\u00e1hada"));
    }

    void emptyPasswordIsOneBlockOfPadding()
    {
        NetworkManager::instance()->saveSettings(Settings());
        const QString stored = elementText(readFile(networkXml()), QStringLiteral("Password"));
        QCOMPARE(QByteArray::fromBase64(stored.toLatin1()).size(), 16);
        QCOMPARE(opensslEnc({ QStringLiteral("-d"), QStringLiteral("-a"), QStringLiteral("-A") }, stored.toLatin1()),
                QByteArray());
    }

    void readsAsTheFileSays_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Settings>("expected");
        QTest::addColumn<bool>("warns");
        Settings s;
        QTest::newRow("empty file") << QByteArray() << s << false;
        QTest::newRow("not well-formed") << QByteArray("<NetworkSettings><Proxy>") << s << true;
        QTest::newRow("undeclared prefix") << QByteArray("<a:NetworkSettings/>") << s << true;
        QTest::newRow("type in small letters") << proxyFile("<Type>direct</Type>") << s << false;
        QTest::newRow("type with blanks") << proxyFile("<Type> PAC </Type>") << s << false;
        QTest::newRow("unknown type word") << proxyFile("<Type>SOCKS</Type>") << s << false;
        QTest::newRow("port 70000") << proxyFile("<Type>MANUAL</Type><Port>70000</Port>") << [] {
            Settings m;
            m.type = NetworkManager::MANUAL;
            return m;
        }() << false;
        QTest::newRow("port -1") << proxyFile("<Port>-1</Port>") << s << false;
        QTest::newRow("port not a number") << proxyFile("<Port>80a</Port>") << s << true;
        QTest::newRow("password not cipher text") << proxyFile("<Password>bm90IGNpcGhlcg==</Password>") << s << false;
        QTest::newRow("password not Base64") << proxyFile("<Password>***</Password>") << s << false;
        QTest::newRow("password empty") << proxyFile("<Password/>") << s << false;
        s.type = NetworkManager::PAC;
        s.port = 8080;
        s.server = QStringLiteral(" spaced ");
        QTest::newRow("port 8080, untrimmed server")
                << proxyFile("<Type>PAC</Type><Server> spaced </Server><Port>8080</Port>") << s << false;
        s = Settings();
        s.type = NetworkManager::DIRECT;
        s.username = QStringLiteral("u");
        QTest::newRow("Proxy below another element, any prefix") << QByteArray("<n:NetworkSettings xmlns:n=\"" + NS
                + "\"><n:Other><n:Proxy><n:Type>DIRECT</n:Type>"
                  "<n:Username>u</n:Username></n:Proxy></n:Other></n:NetworkSettings>")
                                                                 << s << false;
    }
    void readsAsTheFileSays()
    {
        QFETCH(QByteArray, file);
        QFETCH(Settings, expected);
        QFETCH(bool, warns);
        writeFile(networkXml(), file);
        MessageCapture capture(MessageCapture::Kind::All, kSwallow);
        QCOMPARE(describe(NetworkManager::loadSettings()), describe(expected));
        QCOMPARE(!capture.isEmpty(), warns);
    }

    void unreadableFileWarnsAndSaveReplacesIt()
    {
        // A folder where the file should be: it cannot be read, and a save cannot put a file there.
        QVERIFY(QDir().mkpath(networkXml()));
        {
            MessageCapture capture(MessageCapture::Kind::All, kSwallow);
            QCOMPARE(describe(NetworkManager::loadSettings()), describe(Settings()));
            QVERIFY(!capture.isEmpty());
        }
        {
            MessageCapture capture(MessageCapture::Kind::All, kSwallow);
            NetworkManager::instance()->saveSettings(sample());
            QVERIFY(!capture.isEmpty());
            QVERIFY2(!capture.all().contains(sample().password), qPrintable(capture.all()));
        }
        QVERIFY(QFileInfo(networkXml()).isDir());
        QCOMPARE(leftovers(), QStringList());
    }

    void saveOverMalformedFileWritesNewDocument()
    {
        writeFile(networkXml(), "<NetworkSettings><Proxy>");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not parse .*network.xml")));
        NetworkManager::instance()->saveSettings(sample());
        QCOMPARE(describe(NetworkManager::loadSettings()), describe(sample()));
    }

    void saveKeepsOtherContent()
    {
        writeFile(networkXml(),
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<!-- shared with the other programs -->\n"
                "<NetworkSettings xmlns=\""
                        + NS
                        + "\" version=\"7\">\n"
                          "  <Other flag=\"1\">keep me</Other>\n"
                          "  <Proxy>\n"
                          "    <!-- chosen by the administrator -->\n"
                          "    <Port>1</Port>\n"
                          "    <Extra>x</Extra>\n"
                          "    <Type>AUTO</Type>\n"
                          "    <Username>old</Username>\n"
                          "  </Proxy>\n"
                          "  <Tail/>\n"
                          "</NetworkSettings>\n");
        NetworkManager::instance()->saveSettings(sample());
        const QByteArray xml = readFile(networkXml());
        QCOMPARE(describe(NetworkManager::loadSettings()), describe(sample()));
        QVERIFY(xml.contains("<!-- shared with the other programs -->"));
        QVERIFY(xml.contains("<!-- chosen by the administrator -->"));
        QVERIFY(xml.contains("version=\"7\""));
        QVERIFY(xml.contains("<Other flag=\"1\">keep me</Other>"));
        // Present elements stay where they are; missing ones follow the element handled before them.
        QCOMPARE(elementsOf(xml),
                QStringList({ "NetworkSettings", "Other", "Proxy", "Port", "Bypass", "PacUrl", "Extra", "Type",
                        "Server", "Username", "Password", "Tail" }));
    }

    void saveUpdatesProxyWhereItIs()
    {
        writeFile(networkXml(),
                "<NetworkSettings xmlns=\"" + NS
                        + "\"><First/><Group><Proxy><Type>DIRECT</Type><Inner><Server>s</Server>"
                          "</Inner></Proxy></Group></NetworkSettings>");
        NetworkManager::instance()->saveSettings(sample());
        const QByteArray xml = readFile(networkXml());
        QCOMPARE(describe(NetworkManager::loadSettings()), describe(sample()));
        // Port follows Server inside its own parent element.
        QCOMPARE(elementsOf(xml),
                QStringList({ "NetworkSettings", "First", "Group", "Proxy", "Type", "Inner", "Server", "Port", "Bypass",
                        "PacUrl", "Username", "Password" }));
    }

    void newProxyGoesFirst()
    {
        writeFile(networkXml(), "<Settings xmlns=\"urn:other\"><A/><B/></Settings>");
        NetworkManager::instance()->saveSettings(sample());
        QCOMPARE(describe(NetworkManager::loadSettings()), describe(sample()));
        const QStringList elements = elementsOf(readFile(networkXml()));
        QCOMPARE(elements.mid(0, 3), QStringList({ "Settings", "Proxy", "Type" }));
        QCOMPARE(elements.mid(elements.size() - 2), QStringList({ "A", "B" }));
    }

    void saveTightensPermissions()
    {
        writeFile(networkXml(), proxyFile("<Type>DIRECT</Type>"));
        QVERIFY(QFile::setPermissions(
                networkXml(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        NetworkManager::instance()->saveSettings(sample());
        QCOMPARE(fileMode(networkXml()), 0600);
    }

    // A full disk while writing: the previous file stays whole and no temporary file is left.
    void failedWriteKeepsPreviousFile()
    {
        NetworkManager::instance()->saveSettings(sample());
        const QByteArray before = readFile(networkXml());
        QVERIFY(!before.isEmpty());

        Settings other = sample();
        other.bypass = QString(4000, QLatin1Char('b'));
        struct rlimit old;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        small.rlim_cur = 64;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        {
            MessageCapture capture(MessageCapture::Kind::All, kSwallow);
            NetworkManager::instance()->saveSettings(other);
            setrlimit(RLIMIT_FSIZE, &old);
            QVERIFY(!capture.isEmpty());
        }
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(readFile(networkXml()), before);
        QCOMPARE(leftovers(), QStringList());
    }

    // Without root's privileges: a folder that the user cannot write and a file that the user cannot read.
    void failuresWithoutPrivileges()
    {
        if (::geteuid() != 0)
            QSKIP("dropping privileges with setpriv needs root");
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString dir = home.path() + QLatin1String("/.orvena");
        const QString file = dir + QLatin1String("/network.xml");
        writeFile(file, proxyFile("<Type>MANUAL</Type><Server>kept</Server>"));
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(home.path(), open));
        QVERIFY(QFile::setPermissions(dir, open));
        const QByteArray before = readFile(file);

        const auto run = [&](const QStringList &arguments, QByteArray *out, QByteArray *err) {
            QProcess helper;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), home.path());
            helper.setProcessEnvironment(env);
            helper.start(QStringLiteral("setpriv"),
                    QStringList{ QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups"),
                            kavlo::test::helperPath(QStringLiteral("helper_networksettings")) }
                            + arguments);
            QVERIFY(helper.waitForFinished(120000));
            QCOMPARE(helper.exitCode(), 0);
            *out = helper.readAllStandardOutput();
            *err = helper.readAllStandardError();
        };

        QByteArray out;
        QByteArray err;
        run({ QStringLiteral("save"), QStringLiteral("new"), QStringLiteral("pw-not-logged") }, &out, &err);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(err.contains("Could no create temporary file: "), err.constData());
        QVERIFY(!err.contains("pw-not-logged"));
        QCOMPARE(readFile(file), before);
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList{ QStringLiteral("network.xml") });

        run({ QStringLiteral("load") }, &out, &err);
        QCOMPARE(out, QByteArray("2 kept\n"));

        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        run({ QStringLiteral("load") }, &out, &err);
        QCOMPARE(out, QByteArray("0 \n"));
        QVERIFY2(err.contains("network.xml"), err.constData());
    }

    void saveDoesNotApply()
    {
        Settings applied;
        applied.type = NetworkManager::DIRECT;
        NetworkManager::instance()->applySettings(applied);
        NetworkManager::instance()->saveSettings(sample());
        QCOMPARE(describe(NetworkManager::instance()->getSettings()), describe(applied));

        NetworkManager::instance()->applySettingsFromConfig();
        QCOMPARE(describe(NetworkManager::instance()->getSettings()), describe(sample()));
        const QList<QNetworkProxy> proxies
                = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl(QStringLiteral("http://far.example/"))));
        QCOMPARE(proxies.size(), 1);
        QCOMPARE(proxies.first().hostName(), sample().server);
        QCOMPARE(proxies.first().port(), sample().port);
    }

    // Neither the password nor the key ever reaches the log, also when reading and writing fail.
    void secretsAreNeverLogged()
    {
        MessageCapture capture(MessageCapture::Kind::All, kSwallow);
        writeFile(networkXml(), "<NetworkSettings><Proxy>");
        NetworkManager::loadSettings();
        NetworkManager::instance()->saveSettings(sample());
        NetworkManager::loadSettings();
        writeFile(networkXml(), proxyFile("<Port>x</Port><Password>garbage</Password>"));
        NetworkManager::loadSettings();
        NetworkManager::instance()->applySettings(sample());
        QVERIFY(!capture.isEmpty());
        const QString all = capture.all();
        QVERIFY2(!all.contains(sample().password), qPrintable(all));
        QVERIFY2(!all.contains(QLatin1String(KAVLO_NETWORK_PASSWORD_KEY), Qt::CaseInsensitive), qPrintable(all));
    }
};

KAVLO_TEST_MAIN(TestNetworkManager)
#include "tst_networkmanager.moc"
