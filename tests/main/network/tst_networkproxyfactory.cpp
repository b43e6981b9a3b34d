#include "network/networkproxyfactory.h"
#include "testsupport.h"

#include <QFile>
#include <QNetworkProxy>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <atomic>

using Settings = NetworkManager::NetworkSettings;

Q_DECLARE_METATYPE(QList<QNetworkProxy>)

namespace {

Settings settingsOf(int type)
{
    Settings settings;
    settings.type = type;
    settings.username = QStringLiteral("alice");
    settings.password = QStringLiteral("s3cr\u00e9t");
    return settings;
}

QNetworkProxyQuery queryFor(const QString &url)
{
    return QNetworkProxyQuery(QUrl(url));
}

QNetworkProxy http(const QString &host, quint16 port)
{
    return QNetworkProxy(QNetworkProxy::HttpProxy, host, port, QStringLiteral("alice"), QStringLiteral("s3cr\u00e9t"));
}

QNetworkProxy none()
{
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

// Type, host, port, user and password: what decides where a request goes.
QStringList describe(const QList<QNetworkProxy> &proxies)
{
    QStringList out;
    for (const QNetworkProxy &p : proxies)
        out << QStringLiteral("%1 %2:%3 %4/%5")
                        .arg(p.type())
                        .arg(p.hostName())
                        .arg(p.port())
                        .arg(p.user(), p.password());
    return out;
}

} // namespace

class TestNetworkProxyFactory : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_scripts = 0;

    // A PAC script as a file URL.
    QString pacFile(const QByteArray &script)
    {
        const QString path = m_dir.filePath(QStringLiteral("script%1.pac").arg(++m_scripts));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
            qFatal("cannot write the PAC script");
        return QUrl::fromLocalFile(path).toString();
    }

    Settings pacSettings(const QByteArray &script)
    {
        Settings settings = settingsOf(NetworkManager::PAC);
        settings.pacUrl = pacFile(script);
        return settings;
    }

private slots:
    void directNeverUsesProxy()
    {
        NetworkProxyFactory factory(settingsOf(NetworkManager::DIRECT));
        for (const QString &url : { QStringLiteral("http://example.sk/"), QStringLiteral("https://127.0.0.1:8443/x"),
                     QStringLiteral("file:///tmp/x") })
            QCOMPARE(describe(factory.queryProxy(queryFor(url))), describe({ none() }));
    }

    void manualBypass_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("bypassed");
        QTest::newRow("first, before the semicolon") << "http://alpha/x" << true;
        QTest::newRow("after the semicolon") << "https://beta:8443/" << true;
        QTest::newRow("after one blank") << "http://gamma.local/" << true;
        QTest::newRow("after two blanks") << "http://127.0.0.2/" << true;
        QTest::newRow("other host") << "http://delta/" << false;
        QTest::newRow("case differs from the list") << "http://mixed.case/" << false;
        QTest::newRow("part of a listed name") << "http://alph/" << false;
    }
    void manualBypass()
    {
        QFETCH(QString, url);
        QFETCH(bool, bypassed);
        Settings settings = settingsOf(NetworkManager::MANUAL);
        settings.server = QStringLiteral("proxy.example");
        settings.port = 3128;
        settings.bypass = QStringLiteral("alpha;beta gamma.local  127.0.0.2\tMixed.Case;");
        NetworkProxyFactory factory(settings);
        const QList<QNetworkProxy> expected = bypassed ? QList{ none() } : QList{ http("proxy.example", 3128) };
        QCOMPARE(describe(factory.queryProxy(queryFor(url))), describe(expected));
    }

    void automaticFollowsTheSystem()
    {
        qputenv("http_proxy", "http://127.0.0.1:3999");
        NetworkProxyFactory factory(settingsOf(NetworkManager::AUTO));
        const QList<QNetworkProxy> proxies = factory.queryProxy(queryFor(QStringLiteral("http://example.sk/")));
        qunsetenv("http_proxy");
        QVERIFY(!proxies.isEmpty());
        QCOMPARE(describe({ proxies.first() }), describe({ http("127.0.0.1", 3999) }));
        for (const QNetworkProxy &p : proxies) {
            QCOMPARE(p.user(), QStringLiteral("alice"));
            QCOMPARE(p.password(), QStringLiteral("s3cr\u00e9t"));
        }
    }

    void unknownTypeFollowsTheSystem()
    {
        qputenv("http_proxy", "http://127.0.0.1:3998");
        NetworkProxyFactory factory(settingsOf(7));
        const QList<QNetworkProxy> proxies = factory.queryProxy(queryFor(QStringLiteral("http://example.sk/")));
        qunsetenv("http_proxy");
        QVERIFY(!proxies.isEmpty());
        QCOMPARE(describe({ proxies.first() }), describe({ http("127.0.0.1", 3998) }));
    }

    void pacAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QList<QNetworkProxy>>("expected");
        QTest::newRow("two proxies then direct")
                << QByteArray("PROXY one.example:3128; PROXY two.example:8080; DIRECT")
                << QList{ http("one.example", 3128), http("two.example", 8080), none() };
        QTest::newRow("socks is ignored") << QByteArray("SOCKS socks.example:1080; DIRECT") << QList{ none() };
        QTest::newRow("host without port") << QByteArray("PROXY bare.example") << QList{ http("bare.example", 0) };
        QTest::newRow("keyword without host") << QByteArray("PROXY; DIRECT") << QList{ none() };
        QTest::newRow("port not a number") << QByteArray("PROXY host.example:http") << QList{ http("host.example", 0) };
        QTest::newRow("port beyond 16 bits")
                << QByteArray("PROXY host.example:70000") << QList{ http("host.example", 0) };
        QTest::newRow("blanks and empty entries") << QByteArray(" ;;  PROXY \t spaced.example:81 ;DIRECT;")
                                                  << QList{ http("spaced.example", 81), none() };
        QTest::newRow("bracketed IPv6") << QByteArray("PROXY [::1]:3128") << QList{ http("::1", 3128) };
        QTest::newRow("lower-case keywords are unknown") << QByteArray("direct; proxy a:1") << QList{ none() };
        QTest::newRow("empty answer") << QByteArray("") << QList{ none() };
    }
    void pacAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QList<QNetworkProxy>, expected);
        NetworkProxyFactory factory(
                pacSettings("function FindProxyForURL(url, host) { return \"" + answer + "\"; }\n"));
        QVERIFY(factory.isPacReady());
        QCOMPARE(describe(factory.queryProxy(queryFor(QStringLiteral("http://example.sk/a")))), describe(expected));
    }

    void pacSeesUrlAndHost()
    {
        NetworkProxyFactory factory(pacSettings("function FindProxyForURL(url, host) {\n"
                                                "  if (url.indexOf('secret') >= 0 || url.indexOf('user') >= 0)\n"
                                                "    return 'PROXY leaked:1';\n"
                                                "  if (host == 'intranet.example') return 'DIRECT';\n"
                                                "  if (shExpMatch(url, 'https://*/deep/*')) return 'PROXY deep:2';\n"
                                                "  return 'PROXY other:3';\n"
                                                "}\n"));
        QVERIFY(factory.isPacReady());
        QCOMPARE(describe(factory.queryProxy(queryFor(QStringLiteral("http://intranet.example/x")))),
                describe({ none() }));
        QCOMPARE(describe(factory.queryProxy(queryFor(QStringLiteral("https://www.example/deep/x")))),
                describe({ http("deep", 2) }));
        QCOMPARE(describe(factory.queryProxy(queryFor(QStringLiteral("http://www.example/")))),
                describe({ http("other", 3) }));
        // The script comes from a server: credentials inside a URL never reach it.
        QCOMPARE(describe(factory.queryProxy(queryFor(QStringLiteral("http://user:secret@www.example/")))),
                describe({ http("other", 3) }));
    }

    void pacWithoutUsableScriptGoesDirect_data()
    {
        QTest::addColumn<QString>("pacUrl");
        QTest::newRow("missing file") << QUrl::fromLocalFile(QStringLiteral("/nonexistent/kavlo2.pac")).toString();
        QTest::newRow("no server listening") << "http://127.0.0.1:1/proxy.pac";
    }
    void pacWithoutUsableScriptGoesDirect()
    {
        QFETCH(QString, pacUrl);
        Settings settings = settingsOf(NetworkManager::PAC);
        settings.pacUrl = pacUrl;
        NetworkProxyFactory factory(settings);
        QCOMPARE(describe(factory.queryProxy(queryFor(QStringLiteral("http://example.sk/")))), describe({ none() }));
    }

    void pacScriptThatDoesNotParseGoesDirect_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::newRow("syntax error") << QByteArray("function FindProxyForURL(url, host) { return 'DIRECT'; ");
        QTest::newRow("html page") << QByteArray("<html><body>Not found</body></html>");
        QTest::newRow("throws") << QByteArray("throw 'no';");
    }
    void pacScriptThatDoesNotParseGoesDirect()
    {
        QFETCH(QByteArray, script);
        NetworkProxyFactory factory(pacSettings(script));
        QCOMPARE(describe(factory.queryProxy(queryFor(QStringLiteral("http://example.sk/")))), describe({ none() }));
    }

    void pacScriptWithoutFunctionGoesDirect()
    {
        NetworkProxyFactory factory(pacSettings("var x = 1;\n"));
        QVERIFY(factory.isPacReady());
        QCOMPARE(describe(factory.queryProxy(queryFor(QStringLiteral("http://example.sk/")))), describe({ none() }));
    }

    void blankPacUrlFetchesNothing()
    {
        Settings settings = settingsOf(NetworkManager::PAC);
        settings.pacUrl = QStringLiteral(" \t ");
        NetworkProxyFactory factory(settings);
        QVERIFY(!factory.isPacReady());
        QCOMPARE(describe(factory.queryProxy(queryFor(QStringLiteral("http://example.sk/")))), describe({ none() }));
    }

    void olderFactoryKeepsItsOwnScript()
    {
        NetworkProxyFactory first(pacSettings("function FindProxyForURL(u, h) { return 'PROXY first:1'; }"));
        NetworkProxyFactory second(pacSettings("function FindProxyForURL(u, h) { return 'PROXY second:2'; }"));
        NetworkProxyFactory broken(pacSettings("function FindProxyForURL(u, h) {"));
        const QNetworkProxyQuery query = queryFor(QStringLiteral("http://example.sk/"));
        QCOMPARE(describe(first.queryProxy(query)), describe({ http("first", 1) }));
        QCOMPARE(describe(second.queryProxy(query)), describe({ http("second", 2) }));
        QCOMPARE(describe(first.queryProxy(query)), describe({ http("first", 1) }));
        QCOMPARE(describe(broken.queryProxy(query)), describe({ none() }));
        QCOMPARE(describe(second.queryProxy(query)), describe({ http("second", 2) }));
    }

    void applySettingsInstallsTheFactory()
    {
        Settings settings = settingsOf(NetworkManager::MANUAL);
        settings.server = QStringLiteral("proxy.example");
        settings.port = 8080;
        settings.bypass = QStringLiteral("near.example");
        NetworkManager::instance()->applySettings(settings);
        QCOMPARE(NetworkManager::instance()->getSettings().server, QStringLiteral("proxy.example"));
        QCOMPARE(NetworkManager::instance()->getSettings().port, quint16(8080));
        QCOMPARE(describe(QNetworkProxyFactory::proxyForQuery(queryFor(QStringLiteral("http://far.example/")))),
                describe({ http("proxy.example", 8080) }));
        QCOMPARE(describe(QNetworkProxyFactory::proxyForQuery(queryFor(QStringLiteral("http://near.example/")))),
                describe({ none() }));

        NetworkManager::instance()->applySettings(settingsOf(NetworkManager::DIRECT));
        QCOMPARE(NetworkManager::instance()->getSettings().type, int(NetworkManager::DIRECT));
        QCOMPARE(describe(QNetworkProxyFactory::proxyForQuery(queryFor(QStringLiteral("http://far.example/")))),
                describe({ none() }));
    }

    // The evaluator is one process-wide context: queries from several threads, against two factories,
    // while further factories are being built, must each get their own factory's answer.
    void pacQueriesFromManyThreads()
    {
        NetworkProxyFactory first(pacSettings("function FindProxyForURL(u, h) { return 'PROXY first:1; DIRECT'; }"));
        NetworkProxyFactory second(
                pacSettings("function FindProxyForURL(u, h) { return h == 'a' ? 'DIRECT' : 'PROXY second:2'; }"));
        std::atomic<int> wrong{ 0 };
        QList<QThread *> threads;
        for (int t = 0; t < 4; ++t) {
            threads << QThread::create([&, t] {
                for (int i = 0; i < 150; ++i) {
                    NetworkProxyFactory &factory = (i + t) % 2 ? first : second;
                    const QString host = i % 3 ? QStringLiteral("a") : QStringLiteral("b");
                    const QStringList got = describe(factory.queryProxy(queryFor("http://" + host + "/")));
                    const QStringList want = &factory == &first ? describe({ http("first", 1), none() })
                            : host == QLatin1String("a")        ? describe({ none() })
                                                                : describe({ http("second", 2) });
                    if (got != want)
                        ++wrong;
                }
            });
            threads.last()->start();
        }
        for (int i = 0; i < 10; ++i) {
            NetworkProxyFactory extra(pacSettings("function FindProxyForURL(u, h) { return 'PROXY extra:3'; }"));
            QCOMPARE(describe(extra.queryProxy(queryFor(QStringLiteral("http://x/")))), describe({ http("extra", 3) }));
        }
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(QDeadlineTimer(300000)));
            delete thread;
        }
        QCOMPARE(wrong.load(), 0);
    }
};

KAVLO_TEST_MAIN(TestNetworkProxyFactory)
#include "tst_networkproxyfactory.moc"
