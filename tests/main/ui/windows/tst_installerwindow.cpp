/*
 * Tests the installer window in-process with QtTest: each test builds an InstallerWindow, finds
 * its widgets by object name through part(), and checks texts, enabled states and which page the
 * stacked widget shows. Before each test, init stores Slovak as the language setting and removes
 * the installation directory in the test home, so every window opens in Slovak with nothing
 * installed. initTestCase puts a systemctl that only exits 0 at the front of PATH, so any
 * systemctl started by the code under test finds that one. Tests that reach the progress page let
 * the real worker run and wait for its outcome with QTRY_COMPARE.
 */
#include "foundation/database.h"
#include "foundation/languagemanager.h"
#include "launcherlook.h"
#include "testsupport.h"
#include "ui/windows/installerwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>

using namespace kavlo::test;

// The installer window in-process: its first page (consent, language, uninstall offer) and its progress
// page driven by the real worker in the test's own home.
class TestInstallerWindow : public QObject
{
    Q_OBJECT

private:
    // Inside the test home, so removing or creating it never touches a real installation;
    // uninstallOfferedOnlyWhenInstalled creates it to stand for an existing install.
    static QString installation() { return homeDir() + QLatin1String("/Applications/Kavlo 2.app"); }

    template <typename T> static T *part(InstallerWindow &window, const char *name)
    {
        // Matches both the type T and the exact object name, so a renamed widget in the form fails
        // here.
        T *found = window.findChild<T *>(QString::fromLatin1(name));
        // qFatal ends the whole run instead of returning null, so callers dereference the result
        // without checking it.
        if (!found)
            qFatal("no %s in the installer window", name);
        return found;
    }

    static void storeLanguage(const QString &value)
    {
        // The window reads this value when it is constructed, so a test must store it before
        // building the window.
        Database::instance()->putSettingsValue(QStringLiteral("language"), value);
    }

    static QString storedLanguage() { return Database::instance()->getSettingsValue(QStringLiteral("language")); }

private slots:
    void initTestCase()
    {
        applyLauncherLook();
        const QString bin = homeDir() + QLatin1String("/fakebin");
        // Only the owner gets read and execute permission, which is enough for the test process to
        // run the script.
        writeFile(bin + "/systemctl", "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(bin + "/systemctl", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Prepended with ':' so this directory is searched before every existing PATH entry.
        qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
        // Cleared so a value inherited from the environment that runs the tests cannot reach the
        // windows built here.
        qunsetenv("KV2_UPDATER");
    }

    void init()
    {
        // Qt warns "No matching signal" for an auto-connected slot whose name matches no signal;
        // this turns that warning into a test failure.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("No matching signal")));
        storeLanguage(QStringLiteral("sk_SK"));
        QDir(installation()).removeRecursively();
    }

    // languageFromSettings and languageSwitch can leave the application in English, so Slovak is
    // applied again once all tests are done.
    void cleanupTestCase() { LanguageManager::instance()->applyLanguage(QLocale(QLocale::Slovak)); }

    void firstPage()
    {
        InstallerWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Kavlo 2"));
        QCOMPARE(part<QStackedWidget>(window, "stackedWidget")->currentWidget(), part<QWidget>(window, "page1"));
        QVERIFY(window.width() >= 790);
        QVERIFY(window.height() >= 568);
        // Equal minimum and maximum sizes mean the window cannot be resized.
        QCOMPARE(window.minimumSize(), window.maximumSize());

        // The introduction: two paragraphs and the two links, each shown as its address in angle brackets.
        auto *intro = part<QTextBrowser>(window, "textBrowser");
        QVERIFY(intro->openExternalLinks());
        const QString text = intro->toPlainText();
        QVERIFY2(text.contains(QStringLiteral("Do vášho počítača bude nainštalovaná aplikácia Kavlo 2")),
                qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Licenčné podmienky aplikácie Sarvik/XAdES:")));
        QVERIFY(text.contains(QStringLiteral("Užitočné informácie pred inštaláciou produktov pre KEP:")));
        const QString html = intro->toHtml();
        for (const char *url : { "https://www.orvena.sk/kavlo2/licencne-podmienky",
                     "https://www.orvena.sk/kavlo2/pred-instalaciou-kep" }) {
            // Each link must be a real anchor in the HTML and must also show its address as
            // visible text in angle brackets.
            QVERIFY2(html.contains(QStringLiteral("href=\"%1\"").arg(QLatin1String(url))), url);
            QVERIFY2(text.contains(QStringLiteral("<%1>").arg(QLatin1String(url))), url);
        }

        // Install only while the consent box is ticked.
        auto *consent = part<QCheckBox>(window, "checkBox");
        auto *install = part<QPushButton>(window, "btnInstall");
        // With the consent box unticked from the start, Install begins disabled, and the toggles
        // below show it follows the box both ways.
        QVERIFY(!install->isEnabled());
        consent->setChecked(true);
        QVERIFY(install->isEnabled());
        consent->setChecked(false);
        QVERIFY(!install->isEnabled());
    }

    void uninstallOfferedOnlyWhenInstalled_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::newRow("installed") << true;
        QTest::newRow("not installed") << false;
    }

    void uninstallOfferedOnlyWhenInstalled()
    {
        QFETCH(bool, installed);
        // In the other row the directory is absent because init removed it.
        if (installed)
            QVERIFY(QDir().mkpath(installation()));
        InstallerWindow window;
        window.install();
        QVERIFY(window.isVisible());
        // The uninstall button's visibility must match exactly whether the installation directory
        // exists.
        QCOMPARE(part<QPushButton>(window, "btnUninstall")->isVisible(), installed);
    }

    // Slovak only for a stored Slovak; any other stored language opens the installer in English.
    void languageFromSettings_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("consent");
        const QString sk = QStringLiteral("Preštudoval(a) som si informácie na uvedených linkách a súhlasím s "
                                          "licenčnými podmienkami\na inštaláciou produktu");
        const QString en = QStringLiteral("I have studied the information at the links above and I agree with the "
                                          "licence terms\nand the installation of the product");
        QTest::newRow("Slovak") << QStringLiteral("sk_SK") << 0 << sk;
        // German has no entry of its own and falls back to English, entry 1.
        QTest::newRow("German") << QStringLiteral("de_DE") << 1 << en;
        QTest::newRow("English") << QStringLiteral("en_GB") << 1 << en;
    }

    void languageFromSettings()
    {
        QFETCH(QString, stored);
        QFETCH(int, entry);
        QFETCH(QString, consent);
        storeLanguage(stored);
        InstallerWindow window;
        QCOMPARE(part<QComboBox>(window, "txtLanguage")->currentIndex(), entry);
        QCOMPARE(part<QCheckBox>(window, "checkBox")->text(), consent);
        // Opening the window never rewrites the setting; for example, de_DE stays stored even
        // though the window shows English.
        QCOMPARE(storedLanguage(), stored);
    }

    // The switch retranslates the whole window at once, the introduction too; the entries keep their own
    // names and nothing is stored.
    void languageSwitch()
    {
        InstallerWindow window;
        auto *language = part<QComboBox>(window, "txtLanguage");
        auto *intro = part<QTextBrowser>(window, "textBrowser");
        QCOMPARE(language->currentIndex(), 0);
        QCOMPARE(part<QPushButton>(window, "btnInstall")->text(), QStringLiteral("Inštalovať"));

        // The checks follow this call with no waiting, so the switch must retranslate
        // synchronously.
        language->setCurrentIndex(1);
        QCOMPARE(part<QPushButton>(window, "btnInstall")->text(), QStringLiteral("Install"));
        QCOMPARE(part<QPushButton>(window, "btnCancel")->text(), QStringLiteral("Quit"));
        QCOMPARE(part<QLabel>(window, "lblLanguage")->text(), QStringLiteral("Language:"));
        QVERIFY2(intro->toPlainText().contains(QStringLiteral("Licence terms of the Sarvik/XAdES application:")),
                qPrintable(intro->toPlainText()));
        QVERIFY(intro->toHtml().contains(QStringLiteral("href=\"https://www.orvena.sk/kavlo2/licencne-podmienky\"")));
        // Both entries keep their own names in either language, and the setting still holds the
        // sk_SK that init stored.
        QCOMPARE(language->itemText(0), QStringLiteral("Slovenčina"));
        QCOMPARE(language->itemText(1), QStringLiteral("English"));
        QCOMPARE(storedLanguage(), QStringLiteral("sk_SK"));

        language->setCurrentIndex(0);
        QCOMPARE(part<QPushButton>(window, "btnInstall")->text(), QStringLiteral("Inštalovať"));
        QVERIFY(intro->toPlainText().contains(QStringLiteral("Licenčné podmienky aplikácie Sarvik/XAdES:")));
    }

    // --uninstall in a window starts at once on the progress page; no close request gets through while the
    // worker runs, and "Ukončiť" closes the window after the outcome.
    void uninstallInAWindow()
    {
        // A file inside the installation makes the directory exist, so removing it can be checked
        // below.
        writeFile(installation() + "/Contents/Resources/version.txt", "old");
        InstallerWindow window;
        window.uninstall();
        QVERIFY(window.isVisible());
        QCOMPARE(part<QStackedWidget>(window, "stackedWidget")->currentWidget(), part<QWidget>(window, "page2"));
        QCOMPARE(part<QLabel>(window, "lblTitle")->text(), QStringLiteral("Priebeh odinštalácie"));
        QCOMPARE(part<QLabel>(window, "lblText")->text(), QStringLiteral("Príprava..."));
        auto *cancel = part<QPushButton>(window, "btnCancel");
        // Cancel is the default button but stays disabled until the worker finishes.
        QVERIFY(!cancel->isEnabled());
        QVERIFY(cancel->isDefault());
        QVERIFY(!part<QPushButton>(window, "btnInstall")->isVisible());
        QVERIFY(!part<QPushButton>(window, "btnUninstall")->isVisible());
        QVERIFY(!part<QLabel>(window, "lblLanguage")->isVisible());
        QVERIFY(!part<QComboBox>(window, "txtLanguage")->isVisible());
        // close() returns false because the window ignores the close request while the worker
        // runs.
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());

        // Polls the event loop until the worker reports, within QTRY_COMPARE's default timeout of
        // five seconds.
        QTRY_COMPARE(part<QLabel>(window, "lblTitle")->text(), QStringLiteral("Odinštalácia prebehla úspešne"));
        QCOMPARE(part<QLabel>(window, "lblText")->text(), QString());
        QVERIFY(!QFileInfo::exists(installation()));
        QVERIFY(cancel->isEnabled());
        cancel->click();
        QVERIFY(!window.isVisible());
    }

    // Installing from a program outside a launcher bundle fails in the worker; the page shows why, with the
    // progress texts replacing "Príprava..." first.
    void installFailureShown()
    {
        InstallerWindow window;
        // The test binary is not inside an application bundle, so the worker's install fails.
        window.install();
        QStringList texts;
        // Connected before the click so every progress text emitted after it is recorded; the
        // first bool argument is ignored.
        connect(&window, &InstallerWindow::progress, this, [&](bool, const QString &text) { texts.append(text); });
        part<QCheckBox>(window, "checkBox")->setChecked(true);
        part<QPushButton>(window, "btnInstall")->click();
        // The title changes as soon as the button is clicked, before the worker reports anything.
        QCOMPARE(part<QLabel>(window, "lblTitle")->text(), QStringLiteral("Priebeh inštalácie"));
        QTRY_COMPARE(part<QLabel>(window, "lblTitle")->text(), QStringLiteral("Inštalácia zlyhala"));
        // Exactly one progress text arrives before the failure.
        QCOMPARE(texts, QStringList{ QStringLiteral("Kopírovanie súborov...") });
        QCOMPARE(part<QLabel>(window, "lblText")->text(),
                QStringLiteral("Pri inštalácii sa vyskytli problémy. Vyriešte ich a spustite inštaláciu znova.\n\n\n"
                               "Popis chyby:\nInštalátor nebol spustený z balíka aplikácie Kavlo 2."));
        QVERIFY(part<QPushButton>(window, "btnCancel")->isEnabled());
        // The failed install leaves no installation directory behind.
        QVERIFY(!QFileInfo::exists(installation()));
    }

    // Return that no control takes presses the shown default button: nothing while "Inštalovať" is disabled,
    // the installation once the terms are accepted, and closing the window after the outcome.
    void returnPressesDefaultButton()
    {
        InstallerWindow window;
        window.install();
        // Key events go to the focused widget only once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *accept = part<QCheckBox>(window, "checkBox");
        accept->setFocus();
        // Return with the box unticked reaches the disabled Install button and does nothing, so
        // the first page stays.
        QTest::keyClick(accept, Qt::Key_Return);
        QCOMPARE(part<QStackedWidget>(window, "stackedWidget")->currentWidget(), part<QWidget>(window, "page1"));
        // Space toggles the focused check box, which enables Install.
        QTest::keyClick(accept, Qt::Key_Space);
        QVERIFY(accept->isChecked());
        QTest::keyClick(accept, Qt::Key_Return);
        QCOMPARE(part<QLabel>(window, "lblTitle")->text(), QStringLiteral("Priebeh inštalácie"));
        QTRY_COMPARE(part<QLabel>(window, "lblTitle")->text(), QStringLiteral("Inštalácia zlyhala"));
        // After the outcome Cancel is the default button, so Return closes the window.
        QTest::keyClick(&window, Qt::Key_Return);
        QVERIFY(!window.isVisible());
    }

    // The user message when there is one (its advice never), else the developer message.
    void failureText_data()
    {
        QTest::addColumn<QString>("devMessage");
        QTest::addColumn<UserMessage>("userMessage");
        QTest::addColumn<QString>("shown");
        QTest::newRow("user message") << QStringLiteral(
                "rename failed") << UserMessage(QStringLiteral("Disk je plný."), QStringLiteral("Uvoľnite miesto."))
                                      << QStringLiteral("Disk je plný.");
        QTest::newRow("no user message") << QStringLiteral("rename failed") << UserMessage()
                                         << QStringLiteral("rename failed");
        // A user message of only spaces counts as missing, so the developer message is shown and
        // the advice is not.
        QTest::newRow("blank user message")
                << QStringLiteral("rename failed") << UserMessage(QStringLiteral("  "), QStringLiteral("advice"))
                << QStringLiteral("rename failed");
    }

    void failureText()
    {
        QFETCH(QString, devMessage);
        QFETCH(UserMessage, userMessage);
        QFETCH(QString, shown);
        InstallerWindow window;
        // The signal is emitted without any worker, and the checks right after rely on the window
        // handling it synchronously.
        emit window.finished(false, devMessage, userMessage);
        QCOMPARE(part<QLabel>(window, "lblTitle")->text(), QStringLiteral("Inštalácia zlyhala"));
        // The shown text is a fixed preface, three line breaks, the error heading and then the
        // chosen message.
        QCOMPARE(part<QLabel>(window, "lblText")->text(),
                QStringLiteral("Pri inštalácii sa vyskytli problémy. Vyriešte ich a spustite inštaláciu znova.\n\n\n"
                               "Popis chyby:\n")
                        + shown);
    }
};

KAVLO_TEST_MAIN(TestInstallerWindow)
#include "tst_installerwindow.moc"
