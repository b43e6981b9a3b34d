// kavlo2Outer in a staged layout of its own, with recording stand-ins for kavlo2 and velto2Nm: URLs reach it
// through the real opener from a desktop entry, and without an open event it passes its own arguments on.
#include "schemedesktop.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

using kavlo::test::SchemeDesktop;

// Each test function gets a fresh SchemeDesktop from init(). kavlo2Outer is copied into a bundle
// under its root, and the argument recorder is copied in place of kavlo2 and velto2Nm, so each
// copy's ".args" file shows how it was started. cleanup() deletes the desktop before the next
// test.
class TestHelperApplication : public QObject
{
    Q_OBJECT

private:
    // Created in init() and deleted in cleanup(), so no recordings carry over from one test
    // function to the next.
    SchemeDesktop *m_desktop = nullptr;
    QString m_outer;
    QString m_launcher;
    QString m_host;

    QString bundle() const { return m_desktop->root() + QLatin1String("/Kavlo 2.app"); }

private slots:
    void init()
    {
        m_desktop = new SchemeDesktop;
        m_outer = bundle() + QLatin1String("/Contents/MacOS/kavlo2Outer");
        m_launcher = bundle() + QLatin1String("/Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2");
        m_host = bundle() + QLatin1String("/Contents/Applications/velto2Nm.app/Contents/MacOS/velto2Nm");
        const QString recorder = kavlo::test::helperPath(QStringLiteral("helper_argrecorder"));
        QVERIFY(SchemeDesktop::copyProgram(QStringLiteral(KAVLO_BUNDLE_DIR "/Contents/MacOS/kavlo2Outer"), m_outer));
        QVERIFY(SchemeDesktop::copyProgram(recorder, m_launcher));
        QVERIFY(SchemeDesktop::copyProgram(recorder, m_host));
        // The copy is registered as the handler, so open() reaches it through the desktop entry.
        QVERIFY(m_desktop->registerHandler(m_outer));
    }

    void cleanup()
    {
        delete m_desktop;
        m_desktop = nullptr;
    }

    void openedUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("host");
        QTest::addColumn<QStringList>("arguments");

        const QString unix = QStringLiteral("--unix");
        // A URL whose path is sk.orvena.velto2.nm starts velto2Nm with the decoded values of the
        // fragment's arg items, in order; %2F, %20, %7B and %7D become /, space, { and }.
        QTest::newRow("redirect URL, encoded socket path")
                << "orvena-kavlo2:sk.orvena.velto2.nm#arg=--unix&arg=%2Ftmp%2Fx%20y%2F%7Bab-12%7D.unix" << true
                << QStringList{ unix, QStringLiteral("/tmp/x y/{ab-12}.unix") };
        // Only the first %23 stands for the fragment's start; the later %23, %26 and %25 stay
        // inside the value and decode to #, & and %.
        QTest::newRow("first %23 is the separator, a later one a character of the path")
                << "orvena-kavlo2:sk.orvena.velto2.nm%23arg=--unix&arg=/tmp/a%23b%26c%25d.unix" << true
                << QStringList{ unix, QStringLiteral("/tmp/a#b&c%d.unix") };
        // The scheme matches in any case, and the variants ending in s and f lead to velto2Nm the
        // same way.
        QTest::newRow("upper-case scheme") << "ORVENA-KAVLO2:sk.orvena.velto2.nm#arg=--unix&arg=/tmp/s.unix" << true
                                           << QStringList{ unix, QStringLiteral("/tmp/s.unix") };
        QTest::newRow("https scheme") << "orvena-kavlo2s:sk.orvena.velto2.nm#arg=--unix&arg=/tmp/s.unix" << true
                                      << QStringList{ unix, QStringLiteral("/tmp/s.unix") };
        // Items other than arg are left out, and the arg values keep their order.
        QTest::newRow("file scheme, other items ignored")
                << "orvena-kavlo2f:sk.orvena.velto2.nm#x=1&arg=--unix&y=2&arg=/tmp/s.unix" << true
                << QStringList{ unix, QStringLiteral("/tmp/s.unix") };
        // Without a fragment, velto2Nm still starts once, with no arguments.
        QTest::newRow("no arg items") << "orvena-kavlo2:sk.orvena.velto2.nm" << true << QStringList{};
        // The path is matched case-sensitively. An upper-case path, the // host form and any other
        // path send the URL whole to kavlo2 as its only argument.
        QTest::newRow("upper-case path") << "orvena-kavlo2:SK.ORVENA.VELTO2.NM#arg=--unix&arg=/tmp/s.unix" << false
                                         << QStringList{
                                                "orvena-kavlo2:SK.ORVENA.VELTO2.NM#arg=--unix&arg=/tmp/s.unix"
                                            };
        QTest::newRow("host instead of a path")
                << "orvena-kavlo2://sk.orvena.velto2.nm#arg=--unix&arg=/tmp/s.unix" << false
                << QStringList{ "orvena-kavlo2://sk.orvena.velto2.nm#arg=--unix&arg=/tmp/s.unix" };
        QTest::newRow("product-id URL") << "orvena-kavlo2:sk.orvena.demo:1.2#action=run&arg=x" << false
                                        << QStringList{ "orvena-kavlo2:sk.orvena.demo:1.2#action=run&arg=x" };
        // For kavlo2 the scheme alone is lowered; the rest of the URL is passed on as given.
        QTest::newRow("page link, scheme lowered") << "ORVENA-KAVLO2S://example.org/app.vexo" << false
                                                   << QStringList{ "orvena-kavlo2s://example.org/app.vexo" };
    }

    // One open event, one start: after kavlo2Outer has ended, the other program has not run.
    void openedUrl()
    {
        QFETCH(QString, url);
        QFETCH(bool, host);
        QFETCH(QStringList, arguments);

        QCOMPARE(m_desktop->open(url), 0);
        const QString started = host ? m_host : m_launcher;
        // Read once before kavlo2Outer is gone and once after; both readings must show that one
        // run, so no second start happened meanwhile.
        const QList<QStringList> runs = SchemeDesktop::recorded(started);
        QVERIFY(SchemeDesktop::waitUntilGone(QFileInfo(m_outer).canonicalFilePath()));
        QCOMPARE(SchemeDesktop::recorded(started, 1, 0), (QList<QStringList>{ arguments }));
        QVERIFY(runs.size() == 1);
        // The program that was not chosen must have no recording.
        QVERIFY(SchemeDesktop::recorded(host ? m_launcher : m_host, 1, 0).isEmpty());
    }

    void ownArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("forwarded");

        // Arguments beginning with -psn_ are dropped wherever they stand, even after "--".
        QTest::newRow("process serial dropped")
                << QStringList{ "-psn_0_4711", "--check-updates" } << QStringList{ "--check-updates" };
        QTest::newRow("nothing") << QStringList{} << QStringList{};
        QTest::newRow("URIs and application arguments")
                << QStringList{ "orvena-kavlo2:a", "--", "-psn_x", "b" } << QStringList{ "orvena-kavlo2:a", "--", "b" };
        // A bare --open-url forwards nothing, yet kavlo2 still starts once with an empty argument
        // list, as in the "nothing" row.
        QTest::newRow("open option without a URL") << QStringList{ "--open-url" } << QStringList{};
    }

    // Without an open event kavlo2 gets kavlo2Outer's own arguments, once the 250 ms have passed.
    void ownArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, forwarded);

        QProcess outer;
        outer.setProcessEnvironment(m_desktop->environment());
        // ForwardedChannels lets kavlo2Outer's own output appear in the test log.
        outer.setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer clock;
        clock.start();
        outer.start(m_outer, arguments);
        QVERIFY(outer.waitForFinished(10000));
        // The clock starts before start(), so process start-up is included; the check only bounds
        // the wait from below.
        QVERIFY(clock.elapsed() >= 250);
        QCOMPARE(outer.exitStatus(), QProcess::NormalExit);
        QCOMPARE(outer.exitCode(), 0);
        QCOMPARE(SchemeDesktop::recorded(m_launcher), (QList<QStringList>{ forwarded }));
        QVERIFY(SchemeDesktop::recorded(m_host, 1, 0).isEmpty());
    }

    // A desktop may hand a local file over as its path: kavlo2 gets the file's URL.
    void localFileArgument()
    {
        QProcess outer;
        outer.setProcessEnvironment(m_desktop->environment());
        // A plain absolute path becomes a file URL, and the recorded value keeps the space as a
        // space, not %20.
        outer.start(m_outer, { QStringLiteral("--open-url"), QStringLiteral("/tmp/a b.vexo") });
        QVERIFY(outer.waitForFinished(10000));
        QCOMPARE(outer.exitCode(), 0);
        QCOMPARE(SchemeDesktop::recorded(m_launcher),
                (QList<QStringList>{ { QStringLiteral("file:///tmp/a b.vexo") } }));
    }

    void refusedOpenUrl_data()
    {
        QTest::addColumn<QString>("text");
        // Every text that begins with "-" is refused, with or without a value and including "--"
        // alone, and so are relative and empty text.
        QTest::newRow("option") << QStringLiteral("--uninstall");
        QTest::newRow("option with a value") << QStringLiteral("--velto2-token=x");
        QTest::newRow("end of options") << QStringLiteral("--");
        QTest::newRow("single dash") << QStringLiteral("-q");
        QTest::newRow("relative text") << QStringLiteral("app.vexo");
        QTest::newRow("empty") << QString();
    }

    // What a link hands over as the URL never becomes an option of kavlo2: nothing at all is started.
    void refusedOpenUrl()
    {
        QFETCH(QString, text);
        QProcess outer;
        outer.setProcessEnvironment(m_desktop->environment());
        outer.setProcessChannelMode(QProcess::ForwardedChannels);
        outer.start(m_outer, { QStringLiteral("--open-url"), text });
        QVERIFY(outer.waitForFinished(10000));
        QCOMPARE(outer.exitStatus(), QProcess::NormalExit);
        // The refusal is not reported: kavlo2Outer still exits normally with code 0.
        QCOMPARE(outer.exitCode(), 0);
        QVERIFY(SchemeDesktop::recorded(m_launcher, 1, 500).isEmpty());
        QVERIFY(SchemeDesktop::recorded(m_host, 1, 0).isEmpty());
    }

    // Nothing is reported: a missing program is no failure of kavlo2Outer.
    void missingProgramPassesSilently()
    {
        // The URL below would go to velto2Nm, which is removed here.
        QVERIFY(QFile::remove(m_host));
        QProcess outer;
        outer.setProcessEnvironment(m_desktop->environment());
        outer.start(m_outer, { QStringLiteral("--open-url"), QStringLiteral("orvena-kavlo2:sk.orvena.velto2.nm") });
        QVERIFY(outer.waitForFinished(10000));
        QCOMPARE(outer.exitCode(), 0);
        // kavlo2 is not started in place of the missing program either.
        QVERIFY(SchemeDesktop::recorded(m_launcher, 1, 300).isEmpty());
    }
};

KAVLO_TEST_MAIN(TestHelperApplication)
#include "tst_helperapplication.moc"
