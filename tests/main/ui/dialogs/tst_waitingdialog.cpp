/*
 * Checks that WaitingDialog is a frameless, window-modal waiting box. A data-driven test acts on
 * the shown dialog with Escape, Return, close or reject. Each time it verifies that the dialog
 * stays open, and that only the final accept() ends exec(), with result 1 and no rejected signal.
 * The other tests cover accept() on a dialog that was never shown, and the fixed size, flags,
 * label text and one-pixel grey frame read from a grab.
 */
#include "dialogdriver.h"
#include "launcherlook.h"
#include "testsupport.h"
#include "ui/dialogs/waitingdialog.h"
#include "whenmodal.h"

#include <QLabel>
#include <QLayout>
#include <QSignalSpy>

using namespace kavlo::test;

class TestWaitingDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { applyLauncherLook(); }
    // Any warning matching "No matching signal" fails the running test, so a by-name connection
    // that finds no signal is caught instead of only printed.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("No matching signal"))); }

    // Nothing but accept() ends it.
    void ignoresEverythingButAccept_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("Escape") << QStringLiteral("Escape");
        QTest::newRow("Return") << QStringLiteral("Return");
        QTest::newRow("close") << QStringLiteral("close");
        QTest::newRow("reject") << QStringLiteral("reject");
    }

    void ignoresEverythingButAccept()
    {
        QFETCH(QString, action);
        QWidget owner;
        WaitingDialog box(&owner);
        QSignalSpy rejected(&box, &QDialog::rejected);
        bool openAfter = false;
        // whenModal gets a callback that receives the shown dialog. Its closing accept() is what
        // lets exec() return, since every action tried before it is expected to leave the dialog
        // open.
        whenModal<WaitingDialog>([&](WaitingDialog *shown) {
            if (action == QLatin1String("reject"))
                shown->reject();
            else
                actOn(shown, action);
            // The 50 ms wait lets a queued close or reject take effect before visibility is
            // sampled.
            QTest::qWait(50);
            openAfter = shown->isVisible();
            shown->accept();
        });
        // exec() returns the result that accept() set, 1 here. A reject would have returned 0 and
        // been counted by the spy.
        QCOMPARE(box.exec(), 1);
        QVERIFY(openAfter);
        QCOMPARE(rejected.count(), 0);
    }

    void acceptWhenNotShown()
    {
        WaitingDialog box(nullptr);
        // accept() on a dialog that was never shown still sets the result to 1 and leaves it
        // hidden.
        box.accept();
        QVERIFY(!box.isVisible());
        QCOMPARE(box.result(), 1);
    }

    void lookAndSize()
    {
        WaitingDialog box(nullptr);
        QCOMPARE(box.windowFlags(), Qt::Window | Qt::FramelessWindowHint);
        QVERIFY(box.isModal());
        QCOMPARE(box.windowModality(), Qt::WindowModal);
        // The dialog takes its layout's size hint and is fixed there, since its minimum and
        // maximum sizes match.
        QCOMPARE(box.size(), box.layout()->sizeHint());
        QCOMPARE(box.minimumSize(), box.maximumSize());
        auto *text = box.findChild<QLabel *>(QStringLiteral("label"));
        QCOMPARE(text->text(), QStringLiteral("Čakajte, prosím..."));
        QCOMPARE(text->textInteractionFlags(), Qt::NoTextInteraction);

        // A one-pixel grey frame around the box, none around its text.
        const QImage picture = box.grab().toImage();
        const QColor grey(0xc3, 0xc3, 0xc3);
        // The three border points and the bottom-right corner must be grey, but the pixel one step
        // inside at mid-height must not be, so the frame is exactly one pixel wide.
        for (const QPoint &edge : { QPoint(0, 0), QPoint(box.width() / 2, 0), QPoint(0, box.height() / 2),
                     QPoint(box.width() - 1, box.height() - 1) })
            QCOMPARE(picture.pixelColor(edge), grey);
        QVERIFY(picture.pixelColor(1, box.height() / 2) != grey);
        const QRect textArea = text->geometry();
        for (const QPoint &edge : { textArea.topLeft(), textArea.bottomRight() })
            QVERIFY(picture.pixelColor(edge) != grey);
    }
};

KAVLO_TEST_MAIN(TestWaitingDialog)
#include "tst_waitingdialog.moc"
