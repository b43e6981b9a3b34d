#include "dialogdriver.h"
#include "launch/launchcontroller.h"
#include "launcherlook.h"
#include "testsupport.h"
#include "ui/dialogs/productdetaildialog.h"
#include "ui/dialogs/updateconfirmationdialog.h"
#include "ui/widgets/ovrhyperlinkbutton.h"
#include "whenmodal.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>

using namespace kavlo::test;

namespace {
OvrHyperlinkButton *link(QWidget *dialog, const char *name)
{
    return dialog->findChild<OvrHyperlinkButton *>(QLatin1String(name));
}

LaunchController::ProductInfo offer(const QString &releaseNotes,
        const QString &location = QStringLiteral("https://aktualizacie.example.sk/kavlo2/kavlo2.xml"))
{
    return LaunchController::ProductInfo(QStringLiteral("sk.orvena.kavlo2"), QStringLiteral("Kavlo 2 (nový)"),
            QStringLiteral("Orvena"), QVersionNumber(2, 1, 0), QUrl(location), false, QUrl(releaseNotes), QString());
}

const QString notesUrl = QStringLiteral("https://aktualizacie.example.sk/kavlo2/poznamky.html");
} // namespace

// Receives the URLs that the dialog hands to the system's browser.
class BrowserStandIn : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class TestUpdateConfirmationDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        applyLauncherLook();
        for (const char *scheme : { "http", "https", "file", "ftp", "orvena-kavlo2" })
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &m_browser, "open");
    }

    void cleanupTestCase()
    {
        for (const char *scheme : { "http", "https", "file", "ftp", "orvena-kavlo2" })
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

    void init()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("No matching signal")));
        m_browser.opened.clear();
    }

    void texts()
    {
        UpdateConfirmationDialog dialog(offer(notesUrl), nullptr);
        QCOMPARE(link(&dialog, "lblName")->text(), QStringLiteral("Kavlo 2 (nový)"));
        QVERIFY(!link(&dialog, "lblName")->isEnabled());
        QCOMPARE(link(&dialog, "lblLocation")->text(), QStringLiteral("aktualizacie.example.sk"));
        QVERIFY(link(&dialog, "lblLocation")->isEnabled());
        // Exactly as the descriptor gives it.
        QCOMPARE(link(&dialog, "lblNewVersion")->text(), QStringLiteral("2.1.0"));
        QCOMPARE(link(&dialog, "lblInstalledVersion")->text(), QStringLiteral("2.0.0.4"));
        QCOMPARE(link(&dialog, "lblReleaseNotes")->text(), QStringLiteral("Podrobnosti o novej verzii aplikácie"));
        QVERIFY(link(&dialog, "lblReleaseNotes")->isVisibleTo(&dialog));
        QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("labelLblReleaseNotes"))->isVisibleTo(&dialog));
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    }

    // Names are text: markup in an offer is shown, not rendered.
    void nameIsText()
    {
        LaunchController::ProductInfo info(QString(), QStringLiteral("<b>Kavlo</b>"), QString(), QVersionNumber(3),
                QUrl(QStringLiteral("https://h.example/k.xml")), false, QUrl(), QString());
        UpdateConfirmationDialog dialog(info, nullptr);
        OvrHyperlinkButton *name = link(&dialog, "lblName");
        QCOMPARE(name->text(), QStringLiteral("<b>Kavlo</b>"));
        // The rendered link escapes it: the bold markup is not in effect.
        QVERIFY(name->QLabel::text().contains(QStringLiteral("&lt;b&gt;Kavlo&lt;/b&gt;")));
    }

    void withoutReleaseNotes()
    {
        UpdateConfirmationDialog withNotes(offer(notesUrl), nullptr);
        UpdateConfirmationDialog without(offer(QString()), nullptr);
        QVERIFY(!link(&without, "lblReleaseNotes")->isVisibleTo(&without));
        QVERIFY(!without.findChild<QLabel *>(QStringLiteral("labelLblReleaseNotes"))->isVisibleTo(&without));
        QVERIFY(without.height() < withNotes.height());
    }

    void answers_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("result");
        QTest::newRow("Aktualizovať") << QStringLiteral("btnUpdateNow") << 1;
        QTest::newRow("Return") << QStringLiteral("Return") << 1;
        QTest::newRow("Aktualizovať neskôr") << QStringLiteral("btnUpdateLater") << 0;
        QTest::newRow("Escape") << QStringLiteral("Escape") << 0;
        QTest::newRow("close") << QStringLiteral("close") << 0;
    }

    void answers()
    {
        QFETCH(QString, action);
        QFETCH(int, result);
        UpdateConfirmationDialog dialog(offer(notesUrl), nullptr);
        QCOMPARE(execWith(dialog, action), result);
    }

    void locationOpensDetail_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("linkText");
        QTest::addColumn<QString>("detailUrl");
        QTest::addColumn<bool>("bySpace");
        QTest::newRow("click") << QStringLiteral("https://aktualizacie.example.sk/kavlo2/kavlo2.xml")
                               << QStringLiteral("aktualizacie.example.sk")
                               << QStringLiteral("https://aktualizacie.example.sk/kavlo2/kavlo2.xml") << false;
        QTest::newRow("Space") << QStringLiteral("https://aktualizacie.example.sk/kavlo2/kavlo2.xml")
                               << QStringLiteral("aktualizacie.example.sk")
                               << QStringLiteral("https://aktualizacie.example.sk/kavlo2/kavlo2.xml") << true;
        // Decoded as far as the toolkit decodes international names (its list of domains with safe rules).
        QTest::newRow("decoded host") << QStringLiteral("https://xn--aktualizcie-r7a.example.de/k.xml")
                                      << QStringLiteral("aktualizácie.example.de")
                                      << QStringLiteral("https://aktualizácie.example.de/k.xml") << false;
        QTest::newRow("no host") << QStringLiteral("file:///opt/kavlo2/kavlo2.xml") << QString()
                                 << QStringLiteral("file:///opt/kavlo2/kavlo2.xml") << false;
        QTest::newRow("password left out") << QStringLiteral("https://jan:heslo@aktualizacie.example.sk/k.xml")
                                           << QStringLiteral("aktualizacie.example.sk")
                                           << QStringLiteral("https://jan@aktualizacie.example.sk/k.xml") << false;
    }

    // The link shows the host; its detail dialog the whole URL, and the name "Kavlo 2" whatever the offer's.
    void locationOpensDetail()
    {
        QFETCH(QString, location);
        QFETCH(QString, linkText);
        QFETCH(QString, detailUrl);
        QFETCH(bool, bySpace);
        UpdateConfirmationDialog dialog(offer(notesUrl, location), nullptr);
        QCOMPARE(link(&dialog, "lblLocation")->text(), linkText);
        QString detailName;
        QString detailLocation;
        bool offerStillOpen = false;
        whenModal<UpdateConfirmationDialog>([&](UpdateConfirmationDialog *shown) {
            whenModal<ProductDetailDialog>([&](ProductDetailDialog *detail) {
                detailName = detail->findChild<QLabel *>(QStringLiteral("lblProductName"))->text();
                detailLocation
                        = detail->findChild<QLabel *>(QStringLiteral("lblProductUrl"))->text().remove(QChar(0x200B));
                QCOMPARE(detail->parentWidget(), shown);
                actOn(detail, QStringLiteral("btnCancel"));
                QTimer::singleShot(50, shown, [&offerStillOpen, shown] {
                    offerStillOpen = shown->isVisible();
                    actOn(shown, QStringLiteral("btnUpdateLater"));
                });
            });
            if (bySpace) {
                link(shown, "lblLocation")->setFocus();
                QTest::keyRelease(link(shown, "lblLocation"), Qt::Key_Space);
            } else {
                Q_EMIT link(shown, "lblLocation")->linkActivated(link(shown, "lblLocation")->href());
            }
        });
        QCOMPARE(dialog.exec(), 0);
        QCOMPARE(detailName, QStringLiteral("Kavlo 2"));
        QCOMPARE(detailLocation, detailUrl);
        QVERIFY(offerStillOpen);
    }

    void releaseNotesLink_data()
    {
        QTest::addColumn<QString>("releaseNotes");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << notesUrl << true;
        QTest::newRow("http") << QStringLiteral("http://aktualizacie.example.sk/poznamky.html") << true;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("ftp") << QStringLiteral("ftp://aktualizacie.example.sk/poznamky.txt") << false;
        QTest::newRow("own scheme") << QStringLiteral("orvena-kavlo2:sk.orvena.x") << false;
    }

    // The release notes open in the browser, and only from the web; the offer stays open.
    void releaseNotesLink()
    {
        QFETCH(QString, releaseNotes);
        QFETCH(bool, opened);
        UpdateConfirmationDialog dialog(offer(releaseNotes), nullptr);
        bool stillOpen = false;
        whenModal<UpdateConfirmationDialog>([&](UpdateConfirmationDialog *shown) {
            OvrHyperlinkButton *notes = link(shown, "lblReleaseNotes");
            QTest::mouseClick(notes, Qt::LeftButton, {}, notes->rect().center());
            QTest::qWait(50);
            stillOpen = shown->isVisible();
            shown->done(0);
        });
        if (!opened)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Link not opened")));
        dialog.exec();
        QVERIFY(stillOpen);
        QCOMPARE(m_browser.opened, opened ? QList<QUrl>{ QUrl(releaseNotes) } : QList<QUrl>());
    }

    void focusOrder()
    {
        UpdateConfirmationDialog dialog(offer(notesUrl), nullptr);
        QList<QWidget *> order;
        whenModal<UpdateConfirmationDialog>([&](UpdateConfirmationDialog *shown) {
            QVERIFY(QTest::qWaitForWindowActive(shown));
            order.append(QApplication::focusWidget());
            for (int i = 0; i < 4; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                order.append(QApplication::focusWidget());
            }
            shown->done(0);
        });
        dialog.exec();
        const QList<QWidget *> expected = { &dialog, link(&dialog, "lblLocation"), link(&dialog, "lblReleaseNotes"),
            dialog.findChild<QPushButton *>(QStringLiteral("btnUpdateNow")),
            dialog.findChild<QPushButton *>(QStringLiteral("btnUpdateLater")) };
        QCOMPARE(order, expected);
    }

private:
    BrowserStandIn m_browser;
};

KAVLO_TEST_MAIN(TestUpdateConfirmationDialog)
#include "tst_updateconfirmationdialog.moc"
