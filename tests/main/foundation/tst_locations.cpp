#include "foundation/locations.h"
#include "testsupport.h"

#include <QProcess>
#include <QScopeGuard>

// The slots run in this order: the first one sees a home without ".orvena".
class TestLocations : public QObject
{
    Q_OBJECT

private:
    static QString home() { return kavlo::test::homeDir(); }

private Q_SLOTS:
    void homeIsTemporary()
    {
        QVERIFY(!home().isEmpty());
        QCOMPARE(QDir::homePath(), home());
        QVERIFY(!QFileInfo::exists(home() + QLatin1String("/.orvena")));
    }

    void configCreationFailsThenSucceeds()
    {
        const QString orvena = home() + QLatin1String("/.orvena");
        const QString config = orvena + QLatin1String("/kavlo2");
        // A file where the folder should be stops the creation, for root as for anyone.
        QFile blocker(orvena);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        QCOMPARE(Locations::dirConfig(), config);
        QVERIFY(!QFileInfo(config).isDir());
        QCOMPARE(Locations::dirLog(), config + QLatin1String("/log"));
        QVERIFY(!QFileInfo(config).isDir());

        // The next call tries again and now succeeds.
        QVERIFY(QFile::remove(orvena));
        QCOMPARE(Locations::dirConfig(), config);
        QVERIFY(QFileInfo(config).isDir());
        QVERIFY(QDir::isAbsolutePath(Locations::dirConfig()));

        // Once created, the folder is not looked at again.
        QVERIFY(QDir(orvena).removeRecursively());
        QCOMPARE(Locations::dirConfig(), config);
        QVERIFY(!QFileInfo::exists(orvena));
        QVERIFY(QDir().mkpath(config));
    }

    void configFiles()
    {
        const QString config = home() + QLatin1String("/.orvena/kavlo2");
        QCOMPARE(Locations::fileConfig(), config + QLatin1String("/config.ini"));
        const QString record = config + QLatin1String("/installation.xml");
        for (bool system : { false, true }) {
            QCOMPARE(Locations::fileInstallation(system), record);
            QCOMPARE(Locations::fileInstallationTmp(system), record);
        }
        QVERIFY(Locations::dirConfigSys().isNull());
        // The log folder is never created here: file logging depends on its existence.
        QCOMPARE(Locations::dirLog(), config + QLatin1String("/log"));
        QVERIFY(!QFileInfo::exists(config + QLatin1String("/log")));
        QVERIFY(!QFileInfo::exists(record));
    }

    void applicationsFolder()
    {
        const QString apps = home() + QLatin1String("/Applications");
        QVERIFY(!QFileInfo::exists(apps));
        QCOMPARE(Locations::dirInstallation(), apps + QLatin1String("/Kavlo 2.app"));
        QVERIFY(QFileInfo(apps).isDir());
        const QFileInfo marker(apps + QLatin1String("/.localized"));
        QVERIFY(marker.isFile());
        QCOMPARE(marker.size(), qint64(0));
        QVERIFY(!QFileInfo::exists(Locations::dirInstallation()));

        // An existing folder gets nothing added.
        QVERIFY(QFile::remove(marker.filePath()));
        QCOMPARE(Locations::dirMacApplications(), apps);
        QVERIFY(!QFileInfo::exists(marker.filePath()));
    }

    void executablesBesideRunningProgram()
    {
        QVERIFY(!Locations::installerMode);
        const QString dir = QCoreApplication::applicationDirPath();
        QCOMPARE(Locations::dirApp(), dir);
        QCOMPARE(Locations::fileMainApp(), dir + QLatin1String("/kavlo2"));
        // From the launcher's Contents/MacOS three levels up to the outer bundle's Contents/Applications.
        QDir up(dir);
        QVERIFY(up.cdUp() && up.cdUp() && up.cdUp());
        QCOMPARE(Locations::fileNmApp(), up.absolutePath() + QLatin1String("/velto2Nm.app/Contents/MacOS/velto2Nm"));
    }

    // The probe, built into the staged bundle, answers from the launcher's and the host's places.
    void relativeRulesInStagedBundle_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("mainApp");
        const QString apps = QStringLiteral("Contents/Applications/");
        QTest::newRow("beside kavlo2") << "kavlo2" << apps + QLatin1String("kavlo2.app/Contents/MacOS/kavlo2");
        // The host finds the launcher through the installation record; this rule only looks beside it.
        QTest::newRow("beside velto2Nm") << "velto2Nm" << apps + QLatin1String("velto2Nm.app/Contents/MacOS/kavlo2");
    }

    void relativeRulesInStagedBundle()
    {
        QFETCH(QString, program);
        QFETCH(QString, mainApp);
        // The running program's folder comes with links resolved.
        const QString bundle = QFileInfo(QStringLiteral(KAVLO_BUNDLE_DIR)).canonicalFilePath();
        QVERIFY2(!bundle.isEmpty(), KAVLO_BUNDLE_DIR " is not staged");
        const QString appDir = bundle + QStringLiteral("/Contents/Applications/%1.app/Contents/MacOS").arg(program);
        const QString nmApp = bundle + QLatin1String("/Contents/Applications/velto2Nm.app/Contents/MacOS/velto2Nm");

        QProcess probe;
        probe.start(appDir + QLatin1String("/locationsprobe"), {});
        QVERIFY2(probe.waitForFinished(30000), qPrintable(probe.errorString()));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        const QStringList lines = QString::fromLocal8Bit(probe.readAllStandardOutput()).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.at(0), appDir);
        QCOMPARE(lines.at(1), bundle + QLatin1Char('/') + mainApp);
        QCOMPARE(lines.at(2), nmApp);
        QCOMPARE(lines.at(3), home() + QLatin1String("/.orvena/kavlo2"));
        QCOMPARE(lines.at(4), QString());
        // The host rule lands in the folder where the build stages velto2Nm.
        QVERIFY(QFileInfo::exists(QFileInfo(nmApp).absolutePath() + QLatin1String("/locationsprobe")));
    }

    void executablesInInstallerMode()
    {
        Locations::installerMode = true;
        const auto restore = qScopeGuard([] { Locations::installerMode = false; });
        const QString bundle = home() + QLatin1String("/Applications/Kavlo 2.app");
        QCOMPARE(Locations::fileMainApp(),
                bundle + QLatin1String("/Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2"));
        QCOMPARE(Locations::fileNmApp(),
                bundle + QLatin1String("/Contents/Applications/velto2Nm.app/Contents/MacOS/velto2Nm"));
    }
};

KAVLO_TEST_MAIN(TestLocations)
#include "tst_locations.moc"
