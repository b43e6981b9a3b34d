/*
 * Drives the general settings page through Qt Test. Each test builds a GeneralSettingsDialog over
 * the settings held by Database and LanguageManager and checks what the widgets show after
 * construction or reset(). It then changes widgets, clicks save or cancel, and reads back the
 * stored keys, the timer file, the scheduler call log and the closed signal. init() runs before
 * every test function: it clears the updater keys, sets the language and default locale to Slovak,
 * and removes the timer file and call log, so every row starts from the same state. The clean-up
 * and update-check tests wait for background work through isWorking().
 */
#include "descriptor/xml/xmldocument.h"
#include "foundation/database.h"
#include "foundation/languagemanager.h"
#include "foundation/locations.h"
#include "launcherlook.h"
#include "launcherupdate.h"
#include "modalwatch.h"
#include "namedchild.h"
#include "network/downloadmanager.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "ui/dialogs/errordialog.h"
#include "ui/dialogs/infodialog.h"
#include "ui/dialogs/progressdialog.h"
#include "ui/dialogs/waitingdialog.h"
#include "ui/widgets/ovrhyperlinkbutton.h"
#include "ui/windows/mainwindow.h"
#include "ui/windows/settings/generalsettingsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimeEdit>

using namespace kavlo::test;

namespace {
QComboBox *combo(QWidget *page, const char *name)
{
    return child<QComboBox>(page, name);
}

QPushButton *button(QWidget *page, const char *name)
{
    return child<QPushButton>(page, name);
}

// Reads from the Database settings store that the page loads from and saves to.
QString setting(const QString &key)
{
    return Database::instance()->getSettingsValue(key);
}

// Writes to the same store; an empty value stands for nothing stored, as the unset row of
// scheduleShown shows.
void put(const QString &key, const QString &value)
{
    Database::instance()->putSettingsValue(key, value);
}

// The user timer unit that a schedule save writes under the test home. The schedule tests check
// its OnCalendar line, or its absence for the never row.
QString timerFile()
{
    return homeDir() + QStringLiteral("/.config/systemd/user/sk.orvena.kavlo2.updater.timer");
}
} // namespace

// The general page: what reset() shows from the stores, and what a save writes back.
class TestGeneralSettingsDialog : public QObject
{
    Q_OBJECT

private:
    // PATH as found at start, kept so cleanupTestCase can put it back after the fake directory was
    // put in front.
    QByteArray m_path;

private Q_SLOTS:
    void initTestCase()
    {
        applyLauncherLook();
        QVERIFY(XmlDocument::init().isSuccess());
        // Any warning matching this text fails the test, so a slot connected by name on the page
        // that finds no signal is caught here.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("No matching signal")));
        // The schedule's scheduler tool is a fake that notes its calls: never the real user session.
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("KV2_UPDATER");
        // XDG_CONFIG_HOME was cleared above so that the config path falls back to the home
        // directory that timerFile() assumes.
        const QString bin = homeDir() + QStringLiteral("/fakebin");
        // The script appends its whole argument list as one line to systemctl-calls.txt in HOME
        // and exits 0, so every scheduler call succeeds and can be read back afterwards.
        writeFile(bin + "/systemctl", "#!/bin/sh\necho \"$*\" >> \"$HOME/systemctl-calls.txt\"\nexit 0\n");
        QFile::setPermissions(bin + "/systemctl", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        m_path = qgetenv("PATH");
        // The fake directory comes before the saved PATH, so a lookup of systemctl by name finds
        // the fake first.
        qputenv("PATH", QFile::encodeName(bin) + ':' + m_path);
    }

    void cleanupTestCase() { qputenv("PATH", m_path); }

    void init()
    {
        put(QStringLiteral("updater.frequency"), QString());
        put(QStringLiteral("updater.day_of_week"), QString());
        put(QStringLiteral("updater.time"), QString());
        // Both the language and QLocale's default are reset because languageSaved checks that a
        // save leaves the running locale Slovak.
        LanguageManager::instance()->setLanguage(QStringLiteral("sk_SK"));
        QLocale::setDefault(QLocale(QLocale::Slovak, QLocale::Slovakia));
        // Removing the timer file and the call log lets scheduleSaved tell what its own save
        // wrote.
        QFile::remove(timerFile());
        QFile::remove(homeDir() + QStringLiteral("/systemctl-calls.txt"));
    }

    void languageShown_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("index");
        // index is the language combo's expected row: English 1, Slovak 0. A stored language with
        // no entry gives -1, nothing selected, while French falls on the Slovak row.
        QTest::newRow("English") << "en_GB" << 1;
        QTest::newRow("Slovak") << "sk_SK" << 0;
        QTest::newRow("German: no entry") << "de_DE" << -1;
        QTest::newRow("French: Slovak") << "fr_FR" << 0;
    }

    void languageShown()
    {
        QFETCH(QString, stored);
        QFETCH(int, index);
        // Set before construction because the page reads the language when built; a page fresh
        // from the store must leave save disabled.
        LanguageManager::instance()->setLanguage(stored);
        GeneralSettingsDialog page(nullptr);
        QCOMPARE(combo(&page, "txtLanguage")->currentIndex(), index);
        QVERIFY(!button(&page, "btnSave")->isEnabled());
    }

    void scheduleShown_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("timeShown");
        QTest::addColumn<bool>("dayShown");
        // Only the upper-case names select rows 1 to 3; empty, unknown text and NEVER all land on
        // row 0, where time and day are hidden. The day row shows for weekly and monthly only.
        QTest::newRow("unset") << "" << 0 << false << false;
        QTest::newRow("other text") << "hourly" << 0 << false << false;
        QTest::newRow("never") << "NEVER" << 0 << false << false;
        QTest::newRow("daily") << "DAILY" << 1 << true << false;
        QTest::newRow("weekly") << "WEEKLY" << 2 << true << true;
        QTest::newRow("monthly") << "MONTHLY" << 3 << true << true;
    }

    void scheduleShown()
    {
        QFETCH(QString, stored);
        QFETCH(int, index);
        QFETCH(bool, timeShown);
        QFETCH(bool, dayShown);
        put(QStringLiteral("updater.frequency"), stored);
        // Stored day 5 shows as combo row 4, so the rows are one below the stored numbers;
        // scheduleSaved relies on the same mapping, row 2 stored as 3.
        put(QStringLiteral("updater.day_of_week"), QStringLiteral("5"));
        put(QStringLiteral("updater.time"), QStringLiteral("14:30"));
        GeneralSettingsDialog page(nullptr);
        QCOMPARE(combo(&page, "txtUpdatePeriodicity")->currentIndex(), index);
        // Day and time hold the stored values in every row; only their visibility follows the
        // frequency.
        QCOMPARE(combo(&page, "txtUpdateDay")->currentIndex(), 4);
        QCOMPARE(child<QTimeEdit>(&page, "txtUpdateTime")->time(), QTime(14, 30));
        QCOMPARE(!child<QLabel>(&page, "lblUpdateTime")->isHidden(), timeShown);
        QCOMPARE(!child<QTimeEdit>(&page, "txtUpdateTime")->isHidden(), timeShown);
        QCOMPARE(!child<QLabel>(&page, "lblUpdateDay")->isHidden(), dayShown);
        QCOMPARE(!combo(&page, "txtUpdateDay")->isHidden(), dayShown);
        // The hidden day combo keeps its space in the layout, so the page does not shift as the
        // frequency changes.
        QVERIFY(combo(&page, "txtUpdateDay")->sizePolicy().retainSizeWhenHidden());
        QVERIFY(!button(&page, "btnSave")->isEnabled());
    }

    void changesEnableSave_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("language") << "language";
        QTest::newRow("frequency") << "frequency";
        QTest::newRow("day") << "day";
        QTest::newRow("time") << "time";
        QTest::newRow("logging") << "logging";
    }

    void changesEnableSave()
    {
        QFETCH(QString, change);
        GeneralSettingsDialog page(nullptr);
        // Shown and exposed so the focus and key click in the time row reach a visible widget.
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Opening and closing the advanced panel is no change.
        auto *toggle = child<OvrHyperlinkButton>(&page, "toggleAdvanced");
        emit toggle->linkActivated(QString());
        QVERIFY(!child<QWidget>(&page, "pnlAdvanced")->isHidden());
        emit toggle->linkActivated(QString());
        QVERIFY(child<QWidget>(&page, "pnlAdvanced")->isHidden());
        QVERIFY(!button(&page, "btnSave")->isEnabled());

        // Each row changes exactly one field; any of them must enable save, and reset() must
        // disable it again.
        if (change == QLatin1String("language"))
            combo(&page, "txtLanguage")->setCurrentIndex(1);
        else if (change == QLatin1String("frequency"))
            combo(&page, "txtUpdatePeriodicity")->setCurrentIndex(2);
        else if (change == QLatin1String("day"))
            combo(&page, "txtUpdateDay")->setCurrentIndex(3);
        else if (change == QLatin1String("time")) {
            // reset() undoes this frequency change and clears the dirty state, so only the time
            // step that follows can enable save; the time edit needs focus for the Up key to reach
            // it.
            combo(&page, "txtUpdatePeriodicity")->setCurrentIndex(1);
            page.reset();
            auto *time = child<QTimeEdit>(&page, "txtUpdateTime");
            time->setFocus();
            QTest::keyClick(time, Qt::Key_Up);
        } else
            child<QCheckBox>(&page, "cbCreateLog")->toggle();
        QVERIFY(button(&page, "btnSave")->isEnabled());
        page.reset();
        QVERIFY(!button(&page, "btnSave")->isEnabled());
    }

    void languageSaved_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("message");
        QTest::newRow("same as running") << "sk_SK" << 0 << "sk_SK" << false;
        // Choosing English stores en_US, not en_GB, and brings the restart message; the running
        // locale still stays Slovak.
        QTest::newRow("English chosen") << "sk_SK" << 1 << "en_US" << true;
        // English stored earlier in this run: the program still runs in Slovak.
        QTest::newRow("English kept") << "en_US" << 1 << "en_US" << true;
        // With choice -1 nothing is selected, so the stored de_DE stays and no message appears.
        QTest::newRow("German, nothing chosen") << "de_DE" << -1 << "de_DE" << false;
    }

    void languageSaved()
    {
        QFETCH(QString, stored);
        QFETCH(int, choice);
        QFETCH(QString, expected);
        QFETCH(bool, message);
        LanguageManager::instance()->setLanguage(stored);
        GeneralSettingsDialog page(nullptr);
        QSignalSpy closed(&page, &GeneralSettingsDialog::closed);
        combo(&page, "txtLanguage")->setCurrentIndex(choice);
        // A change elsewhere, undone, so that the save button works whatever the language row does.
        combo(&page, "txtUpdateDay")->setCurrentIndex(1);
        combo(&page, "txtUpdateDay")->setCurrentIndex(0);
        // watch.count and watch.text, compared below, report the InfoDialog boxes raised by the
        // save.
        ModalWatch<InfoDialog> watch;
        QTest::mouseClick(button(&page, "btnSave"), Qt::LeftButton);
        QCOMPARE(watch.count, message ? 1 : 0);
        if (message)
            QCOMPARE(watch.text, QStringLiteral("Zmena jazyka sa prejaví pri ďalšom spustení aplikácie."));
        QCOMPARE(setting(QStringLiteral("language")), expected);
        QCOMPARE(closed.size(), 1);
        // A save emits closed(true); cancelStoresNothing checks false for a cancel.
        QCOMPARE(closed.at(0).at(0).toBool(), true);
        // The new language only takes effect on the next start, so the default locale set in
        // init() is unchanged.
        QCOMPARE(QLocale().language(), QLocale::Slovak);
    }

    void scheduleSaved_data()
    {
        QTest::addColumn<int>("frequency");
        QTest::addColumn<QString>("storedFrequency");
        QTest::addColumn<QString>("calendar");
        // Frequency row, stored name and expected OnCalendar line, with Wednesday and 06:45 chosen
        // below. Monthly limits the days to 01..07, so the timer fires on the first Wednesday of
        // the month; never writes no timer.
        QTest::newRow("never") << 0 << "NEVER"
                               << "";
        QTest::newRow("daily") << 1 << "DAILY"
                               << "OnCalendar=*-*-* 06:45:00";
        QTest::newRow("weekly") << 2 << "WEEKLY"
                                << "OnCalendar=Wed *-*-* 06:45:00";
        QTest::newRow("monthly") << 3 << "MONTHLY"
                                 << "OnCalendar=Wed *-*-01..07 06:45:00";
    }

    void scheduleSaved()
    {
        QFETCH(int, frequency);
        QFETCH(QString, storedFrequency);
        QFETCH(QString, calendar);
        // A stale timer file that a save must replace, or remove for the never row.
        writeFile(timerFile(), "left from before");
        GeneralSettingsDialog page(nullptr);
        combo(&page, "txtUpdatePeriodicity")->setCurrentIndex(frequency);
        // Row 2 is Wednesday: stored as day_of_week 3 and written as Wed in the calendar line.
        combo(&page, "txtUpdateDay")->setCurrentIndex(2);
        child<QTimeEdit>(&page, "txtUpdateTime")->setTime(QTime(6, 45));
        QTest::mouseClick(button(&page, "btnSave"), Qt::LeftButton);
        QCOMPARE(setting(QStringLiteral("updater.frequency")), storedFrequency);
        // Day and time are stored in every row, the never row included.
        QCOMPARE(setting(QStringLiteral("updater.day_of_week")), QStringLiteral("3"));
        QCOMPARE(setting(QStringLiteral("updater.time")), QStringLiteral("06:45"));
        if (calendar.isEmpty()) {
            QVERIFY(!QFile::exists(timerFile()));
        } else {
            // The trailing newline anchors the match at the line end, so a longer calendar line
            // would not pass.
            QVERIFY(QString::fromUtf8(readFile(timerFile())).contains(calendar + QLatin1Char('\n')));
            // The fake systemctl's log shows that the timer was enabled and started in the user
            // instance.
            QVERIFY(QString::fromUtf8(readFile(homeDir() + "/systemctl-calls.txt"))
                            .contains(QStringLiteral("--user enable --now sk.orvena.kavlo2.updater.timer")));
        }
        // Reopened, the page shows what was saved.
        page.reset();
        QCOMPARE(combo(&page, "txtUpdatePeriodicity")->currentIndex(), frequency);
        QCOMPARE(combo(&page, "txtUpdateDay")->currentIndex(), 2);
    }

    void loggingSaved()
    {
        const QString logs = Locations::dirLog();
        // With the log folder removed, the page starts with logging off and the open-logs button
        // disabled; the shown state follows whether the folder exists.
        QDir(logs).removeRecursively();
        GeneralSettingsDialog page(nullptr);
        QVERIFY(!child<QCheckBox>(&page, "cbCreateLog")->isChecked());
        QVERIFY(!button(&page, "btnOpenLogs")->isEnabled());

        child<QCheckBox>(&page, "cbCreateLog")->setChecked(true);
        QTest::mouseClick(button(&page, "btnSave"), Qt::LeftButton);
        QVERIFY(QDir(logs).exists());
        page.reset();
        QVERIFY(child<QCheckBox>(&page, "cbCreateLog")->isChecked());
        QVERIFY(button(&page, "btnOpenLogs")->isEnabled());

        // A file inside the folder: turning logging off must remove the folder with its contents.
        writeFile(logs + "/kavlo2.log", "a line\n");
        child<QCheckBox>(&page, "cbCreateLog")->setChecked(false);
        QTest::mouseClick(button(&page, "btnSave"), Qt::LeftButton);
        QVERIFY(!QDir(logs).exists());
        page.reset();
        QVERIFY(!button(&page, "btnOpenLogs")->isEnabled());
    }

    // A log folder that cannot be made: the error box follows, the other values are stored, the page closes.
    void loggingFailureReported()
    {
        const QString logs = Locations::dirLog();
        QDir(logs).removeRecursively();
        // A plain file at the folder's path, so the folder cannot be created.
        writeFile(logs, "a file where the folder belongs");
        GeneralSettingsDialog page(nullptr);
        QSignalSpy closed(&page, &GeneralSettingsDialog::closed);
        combo(&page, "txtUpdatePeriodicity")->setCurrentIndex(1);
        child<QCheckBox>(&page, "cbCreateLog")->setChecked(true);
        ModalWatch<ErrorDialog> watch;
        QTest::mouseClick(button(&page, "btnSave"), Qt::LeftButton);
        QCOMPARE(watch.count, 1);
        QCOMPARE(watch.text, QStringLiteral("Nepodarilo sa zapnúť zaznamenávanie udalostí."));
        // The schedule change is stored despite the logging failure.
        QCOMPARE(setting(QStringLiteral("updater.frequency")), QStringLiteral("DAILY"));
        QCOMPARE(closed.size(), 1);
        // Removes the blocking file so later tests can create the folder.
        QFile::remove(logs);
    }

    void cancelStoresNothing()
    {
        GeneralSettingsDialog page(nullptr);
        QSignalSpy closed(&page, &GeneralSettingsDialog::closed);
        combo(&page, "txtLanguage")->setCurrentIndex(1);
        combo(&page, "txtUpdatePeriodicity")->setCurrentIndex(1);
        QTest::mouseClick(button(&page, "btnCancel"), Qt::LeftButton);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.at(0).at(0).toBool(), false);
        // The language stays the sk_SK set by init() and the frequency stays empty.
        QCOMPARE(setting(QStringLiteral("language")), QStringLiteral("sk_SK"));
        QCOMPARE(setting(QStringLiteral("updater.frequency")), QString());
    }

    // Cancelled at once: the clean-up ends with or without its box, never with a crash, and is released.
    void cancelledCleanUpEndsCleanly()
    {
        GeneralSettingsDialog page(nullptr);
        page.show();
        ModalWatch<InfoDialog> info;
        ModalWatch<ErrorDialog> error;
        QTest::mouseClick(button(&page, "btnClean"), Qt::LeftButton);
        auto *progress = page.findChild<ProgressDialog *>();
        QVERIFY(progress);
        // Window-modal: only the page behind the progress dialog is blocked.
        QCOMPARE(progress->windowModality(), Qt::WindowModal);
        // Rejecting at once cancels the clean-up; the QTRY waits cover the work winding down and
        // the dialog being deleted.
        progress->reject();
        QTRY_VERIFY(!page.isWorking());
        QTRY_VERIFY(page.findChildren<ProgressDialog *>().isEmpty());
        // A cancelled clean-up may end with an info box, but never with an error box.
        QCOMPARE(error.count, 0);
    }

    void cleanUpReportsSuccess()
    {
        GeneralSettingsDialog page(nullptr);
        page.show();
        ModalWatch<InfoDialog> watch;
        QTest::mouseClick(button(&page, "btnClean"), Qt::LeftButton);
        // The work has started when the click returns and runs on until the success text arrives.
        QVERIFY(page.isWorking());
        QTRY_COMPARE(watch.text, QStringLiteral("Odstránenie nepotrebných súborov prebehlo úspešne."));
        QTRY_VERIFY(!page.isWorking());
    }

    // "Skontrolovať aktualizácie" runs the check in this process, modal over the page behind its waiting dialog.
    // A second click while it runs (the second half of a double-click) starts nothing, and the page counts as
    // working until the check has ended. The descriptor never comes: the check fails when the transfer idles.
    void updateCheckRunsInThePage()
    {
        TestHttpServer server(TestHttpServer::Scheme::Http);
        QVERIFY(server.isListening());
        TestHttpServer::Resource silent;
        // The server takes the request and never answers, so the check stays in its waiting state.
        silent.stallBeforeResponse = true;
        server.setResource(QStringLiteral("/kavlo2.xml"), silent);
        // Points the update repository at the stalling server.
        LauncherUpdate::writeUrlRepository(Locations::dirConfig(), { server.url(QStringLiteral("/kavlo2.xml")) });
        // The 1500 ms idle timeout is what ends the stalled download. The guard sets it back to 0
        // and removes repository.xml even when a check fails, so later tests are not affected.
        DownloadManager::setIdleTimeout(1500);
        const auto restore = qScopeGuard([] {
            DownloadManager::setIdleTimeout(0);
            QFile::remove(Locations::dirConfig() + QStringLiteral("/repository.xml"));
        });

        GeneralSettingsDialog page(nullptr);
        page.show();
        QPushButton *check = button(&page, "btnUpdateCheck");
        bool clickedAgain = false;
        bool modal = false;
        bool working = false;
        QTimer again;
        // Polls every 20 ms until the waiting dialog is the visible active modal widget and the
        // server has the request. It then records modality and isWorking and clicks the check
        // button once more, only once.
        connect(&again, &QTimer::timeout, &again, [&] {
            auto *waiting = qobject_cast<WaitingDialog *>(QApplication::activeModalWidget());
            if (!waiting || !waiting->isVisible() || server.requests(QStringLiteral("/kavlo2.xml")).isEmpty())
                return;
            again.stop();
            modal = waiting->isModal();
            working = page.isWorking();
            QTest::mouseClick(check, Qt::LeftButton);
            clickedAgain = true;
        });
        again.start(20);
        ModalWatch<ErrorDialog> error;
        QTest::mouseClick(check, Qt::LeftButton);
        // Leaves ample time for the idle timeout to fail the check.
        QTRY_VERIFY_WITH_TIMEOUT(!page.isWorking(), 30000);
        QVERIFY(clickedAgain);
        QVERIFY(modal);
        QVERIFY(working);
        // One MainWindow child and one request: the second click started neither a window nor a
        // transfer.
        QCOMPARE(page.findChildren<MainWindow *>().size(), 1);
        QCOMPARE(server.requests(QStringLiteral("/kavlo2.xml")).size(), 1);
        QCOMPARE(error.count, 1);
        QCOMPARE(error.text, QStringLiteral("Počas inštalácie aktualizácie aplikácie Kavlo 2 sa vyskytla chyba."));
    }
};

KAVLO_TEST_MAIN(TestGeneralSettingsDialog)
#include "tst_generalsettingsdialog.moc"
