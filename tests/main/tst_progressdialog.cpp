/*
 * Exercises ProgressDialog through widgets it owns, found by object name: a label and bar pair for
 * the overall step, another for the current step, and a cancel label. Each test builds a fresh
 * dialog, drives it with setProgress, the keyboard, the mouse or close, and reads the bars back
 * through barState. A cancel must emit rejected once, keep the dialog shown, make both bars busy
 * and show the cancelling text. After a cancel, further progress and further cancels change
 * nothing. With a confirmation message set, a cancel first asks through a modal message box.
 */
#include "progressdialog.h"
#include "testsupport.h"
#include "whenmodal.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

namespace {
// true selects the overall pair and false the current one, and bar() uses the same flag. The
// callers dereference the result directly, so these object names must match the dialog's form.
QLabel *label(ProgressDialog &dialog, bool overall)
{
    return dialog.findChild<QLabel *>(overall ? QStringLiteral("mainText") : QStringLiteral("subText"));
}

QProgressBar *bar(ProgressDialog &dialog, bool overall)
{
    return dialog.findChild<QProgressBar *>(
            overall ? QStringLiteral("overallProgress") : QStringLiteral("currentProgress"));
}

// "min..max@value"
QString barState(QProgressBar *bar)
{
    // A busy bar prints as 0..0@0, so the tests can tell it from a plain 0% bar, which prints as
    // 0..100@0.
    return QStringLiteral("%1..%2@%3").arg(bar->minimum()).arg(bar->maximum()).arg(bar->value());
}

// The main label's text after a cancel; the current label is emptied instead.
const QString cancelling = QStringLiteral("Prebieha rušenie operácie...");
} // namespace

class TestProgressDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initialState()
    {
        ProgressDialog dialog;
        for (bool overall : { true, false })
            QCOMPARE(barState(bar(dialog, overall)), QStringLiteral("0..100@0"));
        QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("lblCancel")));
    }

    // The rows fix setProgress's rules. A null text leaves the label as it is, but an empty text
    // clears it. pct -1 makes the bar busy (range 0..0), any other negative value leaves the bar
    // alone, and values above 100 are clamped, so 250 gives 0..100@100.
    void setProgress_data()
    {
        QTest::addColumn<bool>("overall");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pct");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("state");
        // Each row starts from text "start" and the bar at 30.
        QTest::newRow("text and percent") << true << QStringLiteral("Sťahovanie") << 55 << QStringLiteral("Sťahovanie")
                                          << QStringLiteral("0..100@55");
        // pct 0 is a real value here, so the bar drops from 30 to 0 even though the label is kept.
        QTest::newRow("null text keeps") << true << QString() << 0 << QStringLiteral("start")
                                         << QStringLiteral("0..100@0");
        QTest::newRow("empty text clears") << false << QString("") << 100 << QString() << QStringLiteral("0..100@100");
        QTest::newRow("busy") << false << QString() << -1 << QStringLiteral("start") << QStringLiteral("0..0@0");
        QTest::newRow("other negative keeps bar")
                << true << QStringLiteral("Krok") << -2 << QStringLiteral("Krok") << QStringLiteral("0..100@30");
        QTest::newRow("over 100 fills") << false << QString() << 250 << QStringLiteral("start")
                                        << QStringLiteral("0..100@100");
    }

    void setProgress()
    {
        QFETCH(bool, overall);
        QFETCH(QString, text);
        QFETCH(int, pct);
        QFETCH(QString, label);
        QFETCH(QString, state);
        ProgressDialog dialog;
        // Both lines start with the same text and 30%, so any change to the line that should stay
        // untouched shows in the last two compares.
        for (bool line : { true, false })
            dialog.setProgress(line, QStringLiteral("start"), 30);
        dialog.setProgress(overall, text, pct);
        QCOMPARE(::label(dialog, overall)->text(), label);
        QCOMPARE(barState(bar(dialog, overall)), state);
        // The other line is untouched.
        QCOMPARE(::label(dialog, !overall)->text(), QStringLiteral("start"));
        QCOMPARE(barState(bar(dialog, !overall)), QStringLiteral("0..100@30"));
    }

    void cancel_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("escape") << QStringLiteral("escape");
        QTest::newRow("close window") << QStringLiteral("close");
        QTest::newRow("cancel label") << QStringLiteral("label");
    }

    void cancel()
    {
        QFETCH(QString, how);
        ProgressDialog dialog;
        // The spy counts rejected emissions. The dialog is checked as still visible afterwards, so
        // a cancel must not close it.
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        dialog.setProgress(true, QStringLiteral("Inštalácia"), 40);
        dialog.setProgress(false, QStringLiteral("archív 1"), 70);
        dialog.setVisible(true);
        // Key and mouse events need a shown window; waiting here keeps the Escape or click from
        // racing the show.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        // One helper covers the three ways to cancel, and it is called again below to check that a
        // second cancel is ignored.
        const auto trigger = [&] {
            if (how == QLatin1String("escape"))
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else if (how == QLatin1String("close"))
                dialog.close();
            else
                QTest::mouseClick(dialog.findChild<QLabel *>(QStringLiteral("lblCancel")), Qt::LeftButton);
        };
        trigger();

        QCOMPARE(rejected.count(), 1);
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.isCancelled());
        QCOMPARE(label(dialog, true)->text(), cancelling);
        QVERIFY(label(dialog, false)->text().isEmpty());
        for (bool overall : { true, false })
            QCOMPARE(barState(bar(dialog, overall)), QStringLiteral("0..0@0"));

        // Progress after the cancel and a second cancel change nothing.
        dialog.setProgress(true, QStringLiteral("ďalej"), 90);
        dialog.setProgress(false, QStringLiteral("ďalej"), 90);
        trigger();
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(label(dialog, true)->text(), cancelling);
        QCOMPARE(barState(bar(dialog, false)), QStringLiteral("0..0@0"));
        QVERIFY(dialog.isVisible());
    }

    void confirmation_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("refused") << false;
        QTest::newRow("confirmed") << true;
    }

    void confirmation()
    {
        QFETCH(bool, confirm);
        ProgressDialog dialog;
        dialog.setCancelConfirmationMessage(QStringLiteral("Naozaj zrušiť inštaláciu?"));
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        dialog.setProgress(true, QStringLiteral("Inštalácia"), 40);
        dialog.setVisible(true);
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QString question;
        // The handler is armed before Escape because the box appears while the key press is being
        // handled. It records the question and answers Yes or No.
        kavlo::test::whenModal<QMessageBox>([&](QMessageBox *box) {
            question = box->text();
            box->button(confirm ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        QTest::keyClick(&dialog, Qt::Key_Escape);

        QCOMPARE(question, QStringLiteral("Naozaj zrušiť inštaláciu?"));
        // A refusal leaves everything as it was before Escape: no rejected signal, not cancelled,
        // and the label and the 40% bar kept.
        QCOMPARE(rejected.count(), confirm ? 1 : 0);
        QCOMPARE(dialog.isCancelled(), confirm);
        QVERIFY(dialog.isVisible());
        QCOMPARE(label(dialog, true)->text(), confirm ? cancelling : QStringLiteral("Inštalácia"));
        QCOMPARE(barState(bar(dialog, true)), confirm ? QStringLiteral("0..0@0") : QStringLiteral("0..100@40"));
    }
};

KAVLO_TEST_MAIN(TestProgressDialog)
#include "tst_progressdialog.moc"
