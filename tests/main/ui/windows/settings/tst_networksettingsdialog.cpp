/*
 * Drives the network settings page against network.xml through NetworkManager. Tests store
 * settings, build a NetworkSettingsDialog, change radio buttons and fields, save or cancel, then
 * compare loadSettings(), the applied getSettings() and what reset() shows. init() removes
 * network.xml before every test, so a page built without it shows the automatic defaults.
 * initTestCase writes a PAC script that is read from disk and starts one TestHttpServer, whose
 * silent resource holds a PAC save in its waiting state. The pending tests check that a cancel, or
 * newer stored settings, ends that wait without storing, applying or emitting closed.
 */
#include "descriptor/xml/xmldocument.h"
#include "dialogdriver.h"
#include "launcherlook.h"
#include "namedchild.h"
#include "network/networkmanager.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "ui/dialogs/progressdialog.h"
#include "ui/windows/settings/networksettingsdialog.h"
#include "whenmodal.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <memory>

using namespace kavlo::test;

namespace {
QRadioButton *radio(QWidget *page, const char *name)
{
    return child<QRadioButton>(page, name);
}

QLineEdit *edit(QWidget *page, const char *name)
{
    return child<QLineEdit>(page, name);
}

// The settings file read back by the tests and removed by init().
QString networkFile()
{
    return homeDir() + QStringLiteral("/.orvena/network.xml");
}

// One line per field, so that a failed comparison shows which one differs.
QString describe(const NetworkManager::NetworkSettings &s)
{
    // The password shows only as yes or no, so its value never appears in a failure; the last
    // arg() call fills %4 to %7 at once.
    return QStringLiteral("type=%1 server=%2 port=%3 bypass=%4 pacUrl=%5 username=%6 password set=%7")
            .arg(s.type)
            .arg(s.server)
            .arg(s.port)
            .arg(s.bypass, s.pacUrl, s.username, s.password.isEmpty() ? QStringLiteral("no") : QStringLiteral("yes"));
}

// Indexed by mode value: roundTrip uses radioOf[mode], so AUTO, DIRECT, MANUAL and PAC must be 0
// to 3 in this order.
const char *const radioOf[] = { "rbProxyAtomatic", "rbProxyDirect", "rbProxyManual", "rbProxyPac" };
} // namespace

// Lets NetworkSettings be a column type in roundTrip_data.
Q_DECLARE_METATYPE(NetworkManager::NetworkSettings)

// The network page against network.xml: what it shows, what a save stores and applies.
class TestNetworkSettingsDialog : public QObject
{
    Q_OBJECT

private:
    // File URL of the local PAC script written in initTestCase.
    QString m_pacUrl;
    // One server for the whole case; clearRequests() resets its request log between tests.
    std::unique_ptr<TestHttpServer> m_server;

    // A PAC location whose server takes the request and never answers.
    QString silentPacUrl()
    {
        TestHttpServer::Resource silent;
        silent.stallBeforeResponse = true;
        m_server->setResource(QStringLiteral("/silent.pac"), silent);
        return m_server->url(QStringLiteral("/silent.pac")).toString();
    }

    // Saves and applies DIRECT: the pending-PAC tests expect this state to survive, and
    // pendingPacSaveSuperseded calls it while a save is waiting.
    static void storeDirect()
    {
        NetworkManager::NetworkSettings direct;
        direct.type = NetworkManager::DIRECT;
        NetworkManager::instance()->saveSettings(direct);
        NetworkManager::instance()->applySettings(direct);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(XmlDocument::init().isSuccess());
        applyLauncherLook();
        QTest::failOnWarning(QRegularExpression(QStringLiteral("No matching signal")));
        // A proxy auto-configuration file on disk: applying a PAC setting reads it without any network.
        const QString pac = homeDir() + QStringLiteral("/proxy.pac");
        writeFile(pac, "function FindProxyForURL(url, host) { return \"DIRECT\"; }\n");
        // Kept as a file URL, which roundTrip puts in place of the PACURL marker.
        m_pacUrl = QUrl::fromLocalFile(pac).toString();
        m_server = std::make_unique<TestHttpServer>();
        QVERIFY(m_server->isListening());
    }

    void init() { QFile::remove(networkFile()); }

    void missingFileShowsDefaults()
    {
        NetworkSettingsDialog page(nullptr);
        QVERIFY(radio(&page, "rbProxyAtomatic")->isChecked());
        QVERIFY(child<QWidget>(&page, "pnlProxyManual")->isHidden());
        QVERIFY(child<QWidget>(&page, "pnlProxyPac")->isHidden());
        QVERIFY(edit(&page, "txtProxyServer")->text().isEmpty());
        // With no stored file the port is 0; the spin box goes up to 65535 and has no arrow
        // buttons.
        QCOMPARE(child<QSpinBox>(&page, "txtProxyPort")->value(), 0);
        QVERIFY(edit(&page, "txtProxyPac")->text().isEmpty());
        QVERIFY(!child<QPushButton>(&page, "btnSave")->isEnabled());
        auto *port = child<QSpinBox>(&page, "txtProxyPort");
        QCOMPARE(port->maximum(), 65535);
        QCOMPARE(port->buttonSymbols(), QAbstractSpinBox::NoButtons);
    }

    // Each mode saved from the page is what network.xml holds afterwards, what the process applies, and what
    // the page shows when opened again; fields of the other modes are not kept.
    void roundTrip_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<NetworkManager::NetworkSettings>("expected");
        // s carries over between rows: manual adds server, port and bypass, while pac starts from
        // a fresh value so the manual fields are empty.
        NetworkManager::NetworkSettings s;
        s.type = NetworkManager::AUTO;
        QTest::newRow("auto") << int(NetworkManager::AUTO) << s;
        s.type = NetworkManager::DIRECT;
        QTest::newRow("direct") << int(NetworkManager::DIRECT) << s;
        s.type = NetworkManager::MANUAL;
        // The spaces around the server are expected to be stored as typed.
        s.server = QStringLiteral(" proxy.example.sk ");
        s.port = 3128;
        s.bypass = QStringLiteral("localhost;*.intra.example");
        QTest::newRow("manual") << int(NetworkManager::MANUAL) << s;
        s = NetworkManager::NetworkSettings();
        s.type = NetworkManager::PAC;
        // A marker replaced in roundTrip, because m_pacUrl is only known after initTestCase has
        // run.
        s.pacUrl = QStringLiteral("PACURL");
        QTest::newRow("pac") << int(NetworkManager::PAC) << s;
    }

    void roundTrip()
    {
        QFETCH(int, mode);
        QFETCH(NetworkManager::NetworkSettings, expected);
        if (expected.pacUrl == QLatin1String("PACURL"))
            expected.pacUrl = m_pacUrl;

        // Stored before: every field filled and credentials that a save drops.
        NetworkManager::NetworkSettings before;
        before.type = NetworkManager::MANUAL;
        before.server = QStringLiteral("old.example");
        before.port = 8080;
        before.bypass = QStringLiteral("old");
        before.pacUrl = QStringLiteral("http://old.example/old.pac");
        before.username = QStringLiteral("user");
        before.password = QStringLiteral("secret");
        // None of the expected rows has these credentials, so the save must drop them.
        NetworkManager::instance()->saveSettings(before);

        NetworkSettingsDialog page(nullptr);
        QSignalSpy closed(&page, &NetworkSettingsDialog::closed);
        // The page shows the stored server and PAC URL even though manual mode leaves the PAC
        // field unused.
        QCOMPARE(edit(&page, "txtProxyServer")->text(), before.server);
        QCOMPARE(edit(&page, "txtProxyPac")->text(), before.pacUrl);
        // Every field is filled whatever the mode, so the expectations prove that only the chosen
        // mode's fields are saved.
        radio(&page, radioOf[mode])->click();
        edit(&page, "txtProxyServer")->setText(QStringLiteral(" proxy.example.sk "));
        child<QSpinBox>(&page, "txtProxyPort")->setValue(3128);
        edit(&page, "txtProxyBypass")->setText(QStringLiteral("localhost;*.intra.example"));
        edit(&page, "txtProxyPac")->setText(m_pacUrl);
        QTest::mouseClick(child<QPushButton>(&page, "btnSave"), Qt::LeftButton);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.at(0).at(0).toBool(), true);

        // The stored file and the settings applied in the process must both match.
        QCOMPARE(describe(NetworkManager::loadSettings()), describe(expected));
        QCOMPARE(describe(NetworkManager::instance()->getSettings()), describe(expected));

        page.reset();
        QVERIFY(radio(&page, radioOf[mode])->isChecked());
        QCOMPARE(edit(&page, "txtProxyServer")->text(), expected.server);
        QCOMPARE(child<QSpinBox>(&page, "txtProxyPort")->value(), int(expected.port));
        QCOMPARE(edit(&page, "txtProxyBypass")->text(), expected.bypass);
        QCOMPARE(edit(&page, "txtProxyPac")->text(), expected.pacUrl);
        // After reset only the chosen mode's panel is visible, and save is disabled again.
        QCOMPARE(child<QWidget>(&page, "pnlProxyManual")->isHidden(), mode != NetworkManager::MANUAL);
        QCOMPARE(child<QWidget>(&page, "pnlProxyPac")->isHidden(), mode != NetworkManager::PAC);
        QVERIFY(!child<QPushButton>(&page, "btnSave")->isEnabled());
    }

    void modeChangeShowsPanelAndBold()
    {
        NetworkManager::NetworkSettings pac;
        pac.type = NetworkManager::PAC;
        pac.pacUrl = m_pacUrl;
        NetworkManager::instance()->saveSettings(pac);
        NetworkSettingsDialog page(nullptr);
        QVERIFY(!child<QWidget>(&page, "pnlProxyPac")->isHidden());
        QVERIFY(child<QWidget>(&page, "pnlProxyManual")->isHidden());
        radio(&page, "rbProxyManual")->click();
        QVERIFY(!child<QWidget>(&page, "pnlProxyManual")->isHidden());
        QVERIFY(child<QWidget>(&page, "pnlProxyPac")->isHidden());
        // The checked radio is bold and the others normal.
        QCOMPARE(radio(&page, "rbProxyManual")->font().weight(), QFont::Bold);
        QCOMPARE(radio(&page, "rbProxyPac")->font().weight(), QFont::Normal);
        QVERIFY(child<QPushButton>(&page, "btnSave")->isEnabled());
    }

    void editsEnableSave_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("server") << "txtProxyServer";
        QTest::newRow("bypass") << "txtProxyBypass";
        QTest::newRow("pac") << "txtProxyPac";
        QTest::newRow("port") << "txtProxyPort";
    }

    void editsEnableSave()
    {
        QFETCH(QString, field);
        NetworkSettingsDialog page(nullptr);
        QVERIFY(!child<QPushButton>(&page, "btnSave")->isEnabled());
        // The port starts at 0, so 1 is a change.
        if (field == QLatin1String("txtProxyPort"))
            child<QSpinBox>(&page, "txtProxyPort")->setValue(1);
        else
            edit(&page, qPrintable(field))->setText(QStringLiteral("x"));
        QVERIFY(child<QPushButton>(&page, "btnSave")->isEnabled());
    }

    // A PAC save waits for its script: meanwhile the page takes no input and a second save fetches nothing; a
    // cancel drops the save, so nothing is stored, applied or emitted and the page stays open for the next try.
    void pendingPacSaveCancelled_data()
    {
        QTest::addColumn<QString>("action");
        // Three ways to end the waiting save; the name is passed to actOn with the progress
        // dialog.
        QTest::newRow("Zrušiť") << QStringLiteral("lblCancel");
        QTest::newRow("Escape") << QStringLiteral("Escape");
        QTest::newRow("close") << QStringLiteral("close");
    }

    void pendingPacSaveCancelled()
    {
        QFETCH(QString, action);
        // DIRECT stored and applied, and the file's bytes kept, to prove that the cancelled save
        // rewrote nothing.
        storeDirect();
        const QByteArray stored = readFile(networkFile());
        m_server->clearRequests();

        NetworkSettingsDialog page(nullptr);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QSignalSpy closed(&page, &NetworkSettingsDialog::closed);
        radio(&page, "rbProxyPac")->click();
        edit(&page, "txtProxyPac")->setText(silentPacUrl());
        bool sawWaiting = false;
        // Runs while the save click below waits: the server has its one request, and the page is
        // working and disabled.
        whenModal<ProgressDialog>([&](ProgressDialog *progress) {
            QTRY_COMPARE(m_server->requests(QStringLiteral("/silent.pac")).size(), 1);
            QVERIFY(page.isWorking());
            QVERIFY(!page.isEnabled());
            QVERIFY(progress->isModal() || progress->windowModality() != Qt::NonModal);
            // Clicks and keys on the page do nothing while it waits.
            QTest::mouseClick(child<QPushButton>(&page, "btnSave"), Qt::LeftButton);
            QTest::mouseClick(radio(&page, "rbProxyDirect"), Qt::LeftButton);
            QTest::keyClick(&page, Qt::Key_Return);
            QVERIFY(radio(&page, "rbProxyPac")->isChecked());
            QCOMPARE(closed.size(), 0);
            sawWaiting = true;
            // Ends the wait by the row's action.
            actOn(progress, action);
        });
        QTest::mouseClick(child<QPushButton>(&page, "btnSave"), Qt::LeftButton);
        // sawWaiting proves the callback ran before the save click returned.
        QVERIFY(sawWaiting);
        QCOMPARE(closed.size(), 0);
        QCOMPARE(readFile(networkFile()), stored);
        QCOMPARE(NetworkManager::instance()->getSettings().type, int(NetworkManager::DIRECT));
        QVERIFY(!page.isWorking());
        QVERIFY(page.isEnabled());
        QVERIFY(child<QPushButton>(&page, "btnSave")->isEnabled());
        // Still one request: the clicks made during the wait fetched nothing.
        QCOMPARE(m_server->requests(QStringLiteral("/silent.pac")).size(), 1);
        // The fetch itself ended, so no late answer can come back.
        QTRY_COMPARE(m_server->openConnections(), 0);
        // The progress dialog is gone or hidden.
        QVERIFY(page.findChildren<ProgressDialog *>().isEmpty() || !page.findChild<ProgressDialog *>()->isVisible());

        // The next save on the page is the one that counts.
        radio(&page, "rbProxyManual")->click();
        edit(&page, "txtProxyServer")->setText(QStringLiteral("proxy.example.sk"));
        QTest::mouseClick(child<QPushButton>(&page, "btnSave"), Qt::LeftButton);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(NetworkManager::loadSettings().type, int(NetworkManager::MANUAL));
        QCOMPARE(NetworkManager::instance()->getSettings().type, int(NetworkManager::MANUAL));
        // A manual save fetches no PAC script.
        QCOMPARE(m_server->requests(QStringLiteral("/silent.pac")).size(), 1);
    }

    // Settings applied and stored elsewhere while the PAC save waits win: the waiting save ends at once and
    // leaves no trace, neither in network.xml nor in the process, and emits nothing.
    void pendingPacSaveSuperseded()
    {
        QFile::remove(networkFile());
        m_server->clearRequests();
        NetworkSettingsDialog page(nullptr);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QSignalSpy closed(&page, &NetworkSettingsDialog::closed);
        radio(&page, "rbProxyPac")->click();
        edit(&page, "txtProxyPac")->setText(silentPacUrl());
        // Queued before the click, so it runs inside the save's wait: once the request has
        // arrived, storeDirect saves and applies newer settings.
        QTimer::singleShot(0, &page, [&] {
            QTRY_COMPARE(m_server->requests(QStringLiteral("/silent.pac")).size(), 1);
            storeDirect();
        });
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(child<QPushButton>(&page, "btnSave"), Qt::LeftButton);
        // Ended by the newer settings, not by the fetch's 30 s idle time-out (a hang guard only).
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(closed.size(), 0);
        // DIRECT, stored during the wait, stays in both the file and the process.
        QCOMPARE(NetworkManager::loadSettings().type, int(NetworkManager::DIRECT));
        QCOMPARE(NetworkManager::instance()->getSettings().type, int(NetworkManager::DIRECT));
        QVERIFY(page.isEnabled());
        QVERIFY(!page.isWorking());
        QTRY_COMPARE(m_server->openConnections(), 0);
    }

    void cancelStoresNothing()
    {
        NetworkSettingsDialog page(nullptr);
        QSignalSpy closed(&page, &NetworkSettingsDialog::closed);
        radio(&page, "rbProxyDirect")->click();
        QTest::mouseClick(child<QPushButton>(&page, "btnCancel"), Qt::LeftButton);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.at(0).at(0).toBool(), false);
        // Cancel writes no file, since init() removed it.
        QVERIFY(!QFile::exists(networkFile()));
    }
};

KAVLO_TEST_MAIN(TestNetworkSettingsDialog)
#include "tst_networksettingsdialog.moc"
