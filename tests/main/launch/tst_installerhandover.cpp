#include "launch/updatecontrollerworker.h"
#include "testsupport.h"

#include <QDir>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using kavlo::test::helperPath;
using kavlo::test::readFile;
using kavlo::test::writeFile;

namespace {

// Appended to the bundle's own folder: the launcher sits inside a bundle nested inside another
// bundle, two levels below the bundle's root.
const QString nested = u"/Contents/Applications/Kavlo 2.app/Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2"_s;

// Places a bundle whose nested launcher starts the headless-installer stand-in, telling it the bundle's name.
void placeBundle(const QString &folder, const QString &name)
{
    const QString launcher = folder + u'/' + name + nested;
    writeFile(launcher,
            "#!/bin/sh\nexport KAVLO_TEST_INSTALLER_BUNDLE='" + name.toUtf8() + "'\nexec '"
                    + QFile::encodeName(helperPath(u"helper_headlessinstaller"_s)) + "' \"$@\"\n");
    // Owner read, write and execute only; without the execute bit the script could not be started.
    QFile::setPermissions(launcher, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Outcome of one hand-over: the returned result, plus every progress report in the order the
// callback received it, each stored as overall flag, text and percentage.
struct Step
{
    Result<> result;
    QList<std::tuple<bool, QString, int>> reports;
};

Step handOver(const QString &folder)
{
    Step step;
    // The callback captures step by reference and appends to it, so all reports from this one call
    // collect in a single list.
    step.result = UpdateControllerWorker::runInstaller(folder, [&step](bool overall, QString text, int pct) {
        step.reports.append({ overall, text, pct });
    });
    return step;
}

} // namespace

// The hand-over of an unpacked launcher update to the installer inside it, against a stand-in installer.
class TestInstallerHandOver : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_folder;

    QString record() const { return m_dir.filePath(u"record.txt"_s); }
    QStringList recorded() const { return QString::fromUtf8(readFile(record())).split(u'\n', Qt::SkipEmptyParts); }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_folder = m_dir.filePath(u"unpacked"_s);
        // The temporary folder is shared by all test functions, so bundles left by the previous
        // function are removed before the folder is made again.
        QDir(m_folder).removeRecursively();
        QVERIFY(QDir().mkpath(m_folder));
        // Removed so that recorded() shows only runs from the current test function.
        QFile::remove(record());
        qputenv("KAVLO_TEST_INSTALLER_RECORD", QFile::encodeName(record()));
        // Environment changes outlive a test function; unsetting these keeps a row's output, exit
        // code, crash flag and updater flag out of the next one.
        for (const char *name : { "KAVLO_TEST_INSTALLER_OUTPUT", "KAVLO_TEST_INSTALLER_EXIT",
                     "KAVLO_TEST_INSTALLER_CRASH", "KV2_UPDATER" })
            qunsetenv(name);
    }

    void successRunsTheInstallerWithTheLaunchersEnvironment()
    {
        placeBundle(m_folder, u"Kavlo 2 Update.app"_s);
        qputenv("KV2_UPDATER", "true");
        const Step step = handOver(m_folder);
        QVERIFY2(step.result.isSuccess(), qPrintable(step.result.trace()));
        // A record line is the bundle name, the arguments and the KV2_UPDATER value joined by '|',
        // so "true" at the end shows the installer saw the launcher's environment.
        QCOMPARE(recorded(), QStringList{ u"Kavlo 2 Update.app|--install --headless|true"_s });
        QCOMPARE(step.reports.size(), 1);
        // Exactly one report is expected: not the overall one, with -1 as its percentage.
        QCOMPARE(step.reports.first(), std::make_tuple(false, u"Prebieha aktualizácia produktu Kavlo 2..."_s, -1));
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("exitCode");
        QTest::addColumn<bool>("crash");
        QTest::addColumn<QString>("userMessage");
        QTest::addColumn<QString>("devMessage"); // null: "Failed to execute installer: " and the process's error
        // %00 in the output marks the NUL that separates user text from developer text, and the
        // expected user text is the percent-escaped UTF-8 in decoded form.
        QTest::newRow("text and developer part")
                << QByteArray("Pri in%C5%A1tal%C3%A1cii chyba%00disk full") << QByteArray("62") << false
                << u"Pri inštalácii chyba"_s << u"disk full"_s;
        QTest::newRow("parts after the second ignored")
                << QByteArray("text%00dev%00more") << QByteArray("62") << false << u"text"_s << u"dev"_s;
        QTest::newRow("empty developer part")
                << QByteArray("text%00") << QByteArray("62") << false << u"text"_s << QString();
        QTest::newRow("no NUL") << QByteArray("only text") << QByteArray("62") << false << u"only text"_s << QString();
        // With no output and a non-zero exit, or after a crash, no user text is expected and the
        // developer message comes from the process error.
        QTest::newRow("silent non-zero exit") << QByteArray() << QByteArray("1") << false << QString() << QString();
        QTest::newRow("crash") << QByteArray("text%00dev") << QByteArray("0") << true << QString() << QString();
    }

    void failures()
    {
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, exitCode);
        QFETCH(bool, crash);
        QFETCH(QString, userMessage);
        QFETCH(QString, devMessage);
        placeBundle(m_folder, u"Update.app"_s);
        qputenv("KAVLO_TEST_INSTALLER_OUTPUT", output);
        qputenv("KAVLO_TEST_INSTALLER_EXIT", exitCode);
        if (crash)
            qputenv("KAVLO_TEST_INSTALLER_CRASH", "1");

        const Step step = handOver(m_folder);
        QVERIFY(step.result.isError());
        QCOMPARE(recorded().size(), 1);
        QCOMPARE(step.result.userMessage().toString(), userMessage);
        QCOMPARE(step.result.userMessage().advice(), QString());
        // The prefix "Failed to execute installer: " has 29 characters, so a size above 29 proves
        // the process error follows it.
        if (devMessage.isNull())
            QVERIFY2(step.result.devMessage().startsWith(u"Failed to execute installer: "_s)
                            && step.result.devMessage().size() > 29,
                    qPrintable(step.result.devMessage()));
        else
            QCOMPARE(step.result.devMessage(), devMessage);
    }

    void bundleChoice_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("chosen");
        // Plain code-unit order: upper-case letters come first.
        QTest::newRow("case-sensitive order") << QStringList{ u"a.app"_s, u"B.app"_s } << u"B.app"_s;
        // The .app ending is matched regardless of case.
        QTest::newRow("upper-case ending") << QStringList{ u"Update.APP"_s } << u"Update.APP"_s;
        // Neither A nor Ab.application ends in .app, so z.App is the only candidate, and its
        // mixed-case ending is accepted.
        QTest::newRow("folders that are no bundle skipped")
                << QStringList{ u"A"_s, u"Ab.application"_s, u"z.App"_s } << u"z.App"_s;
    }

    void bundleChoice()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, chosen);
        for (const QString &name : folders)
            placeBundle(m_folder, name);
        // A file with the ending is no bundle.
        writeFile(m_folder + u"/0.app"_s, "not a folder");
        const Step step = handOver(m_folder);
        QVERIFY2(step.result.isSuccess(), qPrintable(step.result.trace()));
        // The file 0.app would sort before every bundle, so its being passed over shows that only
        // folders count; init unset KV2_UPDATER, which leaves the last field empty.
        QCOMPARE(recorded(), QStringList{ chosen + u"|--install --headless|"_s });
    }

    void noBundle()
    {
        // Neither a folder without the ending nor a file with it counts as a bundle, so the worker
        // fails before starting anything.
        QVERIFY(QDir().mkpath(m_folder + u"/Kavlo 2"_s));
        writeFile(m_folder + u"/x.app"_s, "a file");
        const Step step = handOver(m_folder);
        QVERIFY(step.result.isError());
        QCOMPARE(step.result.devMessage(), u"Installer not found"_s);
        QVERIFY(step.result.userMessage().isEmpty());
    }

    void bundleWithoutLauncher()
    {
        QVERIFY(QDir().mkpath(m_folder + u"/Update.app/Contents/MacOS"_s));
        const Step step = handOver(m_folder);
        QVERIFY(step.result.isError());
        QVERIFY2(step.result.devMessage().startsWith(u"Failed to execute installer: "_s),
                qPrintable(step.result.devMessage()));
        QVERIFY(step.result.userMessage().isEmpty());
        QVERIFY(recorded().isEmpty());
    }
};

KAVLO_TEST_MAIN(TestInstallerHandOver)
#include "tst_installerhandover.moc"
