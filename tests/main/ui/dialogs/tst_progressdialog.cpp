#include "dialogdriver.h"
#include "testsupport.h"
#include "ui/dialogs/cancelconfirmationdialog.h"
#include "ui/dialogs/progressdialog.h"
#include "whenmodal.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

using namespace kavlo::test;

namespace {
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
    return QStringLiteral("%1..%2@%3").arg(bar->minimum()).arg(bar->maximum()).arg(bar->value());
}

const QString cancelling = QStringLiteral("Prebieha rušenie operácie...");
const QString busy = QStringLiteral("0..0@0");

void showWorking(ProgressDialog &dialog)
{
    dialog.setProgress(true, QStringLiteral("Inštalácia"), 40);
    dialog.setProgress(false, QStringLiteral("archív 1"), 70);
    dialog.setVisible(true);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
}

bool isCancellingState(ProgressDialog &dialog)
{
    return label(dialog, true)->text() == cancelling && label(dialog, false)->text().isEmpty()
            && barState(bar(dialog, true)) == busy && barState(bar(dialog, false)) == busy;
}
} // namespace

class TestProgressDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("No matching signal"))); }

    void initialState()
    {
        ProgressDialog dialog;
        for (bool overall : { true, false })
            QCOMPARE(barState(bar(dialog, overall)), QStringLiteral("0..100@0"));
        QVERIFY(label(dialog, false)->text().isEmpty());
        auto *cancel = dialog.findChild<QPushButton *>(QStringLiteral("lblCancel"));
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("Zrušiť"));
        QVERIFY(cancel->isDefault());
        QVERIFY(!dialog.isModal());
        QVERIFY(dialog.width() >= 930);
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());

        dialog.setTitle(QStringLiteral("Odinštalácia produktov"));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lblTitle"))->text(),
                QStringLiteral("Odinštalácia produktov"));
    }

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
        QTest::newRow("null text keeps, 40 moves")
                << true << QString() << 40 << QStringLiteral("start") << QStringLiteral("0..100@40");
        QTest::newRow("empty text clears, -2 keeps")
                << false << QString("") << -2 << QString() << QStringLiteral("0..100@30");
        QTest::newRow("busy") << false << QString() << -1 << QStringLiteral("start") << busy;
        QTest::newRow("other negative keeps bar")
                << true << QStringLiteral("Krok") << -7 << QStringLiteral("Krok") << QStringLiteral("0..100@30");
        QTest::newRow("0") << true << QString() << 0 << QStringLiteral("start") << QStringLiteral("0..100@0");
        QTest::newRow("100") << false << QString() << 100 << QStringLiteral("start") << QStringLiteral("0..100@100");
        QTest::newRow("over 100 leaves the value")
                << false << QString() << 250 << QStringLiteral("start") << QStringLiteral("0..100@30");
    }

    void setProgress()
    {
        QFETCH(bool, overall);
        QFETCH(QString, text);
        QFETCH(int, pct);
        QFETCH(QString, label);
        QFETCH(QString, state);
        ProgressDialog dialog;
        for (bool line : { true, false })
            dialog.setProgress(line, QStringLiteral("start"), 30);
        dialog.setProgress(overall, text, pct);
        QCOMPARE(::label(dialog, overall)->text(), label);
        QCOMPARE(barState(bar(dialog, overall)), state);
        // The other line is untouched.
        QCOMPARE(::label(dialog, !overall)->text(), QStringLiteral("start"));
        QCOMPARE(barState(bar(dialog, !overall)), QStringLiteral("0..100@30"));
    }

    void busyAndBack()
    {
        ProgressDialog dialog;
        dialog.setProgress(false, QString(), -1);
        QCOMPARE(barState(bar(dialog, false)), busy);
        dialog.setProgress(false, QString(), 0);
        QCOMPARE(barState(bar(dialog, false)), QStringLiteral("0..100@0"));
    }

    // Without a question every cancel request cancels at once; the window stays.
    void cancel_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("Zrušiť") << QStringLiteral("lblCancel");
        QTest::newRow("Return") << QStringLiteral("Return");
        QTest::newRow("Escape") << QStringLiteral("Escape");
        QTest::newRow("close") << QStringLiteral("close");
    }

    void cancel()
    {
        QFETCH(QString, action);
        ProgressDialog dialog;
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        showWorking(dialog);

        actOn(&dialog, action);
        QCOMPARE(rejected.count(), 1);
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.isCancelled());
        QVERIFY(isCancellingState(dialog));

        // Reports after the cancel change nothing; a further request cancels again.
        dialog.setProgress(true, QStringLiteral("ďalej"), 90);
        dialog.setProgress(false, QStringLiteral("ďalej"), 90);
        QVERIFY(isCancellingState(dialog));
        actOn(&dialog, action);
        QCOMPARE(rejected.count(), 2);
        QVERIFY(isCancellingState(dialog));
        QVERIFY(dialog.isVisible());
    }

    // With a question, only "Áno" (or Return) cancels; each request asks again.
    void confirmation_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("cancels");
        QTest::newRow("Áno") << QStringLiteral("btnYes") << true;
        QTest::newRow("Return") << QStringLiteral("Return") << true;
        QTest::newRow("Nie") << QStringLiteral("btnNo") << false;
        QTest::newRow("Escape") << QStringLiteral("Escape") << false;
        QTest::newRow("close") << QStringLiteral("close") << false;
    }

    void confirmation()
    {
        QFETCH(QString, answer);
        QFETCH(bool, cancels);
        const QString question = QStringLiteral("Chcete naozaj prerušiť aktualizáciu produktu Kavlo 2?");
        ProgressDialog dialog;
        dialog.setCancelConfirmationMessage(question);
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        showWorking(dialog);

        int asked = 0;
        QString title;
        QString message;
        QWidget *parent = nullptr;
        const auto answerNext = [&] {
            whenModal<CancelConfirmationDialog>([&](CancelConfirmationDialog *box) {
                ++asked;
                title = box->windowTitle();
                message = box->findChild<QLabel *>(QStringLiteral("lblMsg"))->text();
                parent = box->parentWidget();
                actOn(box, answer);
            });
        };
        answerNext();
        actOn(&dialog, QStringLiteral("Escape"));
        QCOMPARE(asked, 1);
        QCOMPARE(title, QStringLiteral("Aktualizácia aplikácie Kavlo 2"));
        QCOMPARE(message, question);
        QCOMPARE(parent, &dialog);
        QCOMPARE(rejected.count(), cancels ? 1 : 0);
        QCOMPARE(dialog.isCancelled(), cancels);
        QVERIFY(dialog.isVisible());
        if (cancels) {
            QVERIFY(isCancellingState(dialog));
        } else {
            QCOMPARE(label(dialog, true)->text(), QStringLiteral("Inštalácia"));
            QCOMPARE(barState(bar(dialog, true)), QStringLiteral("0..100@40"));
            QCOMPARE(barState(bar(dialog, false)), QStringLiteral("0..100@70"));
        }

        answerNext();
        actOn(&dialog, QStringLiteral("lblCancel"));
        QCOMPARE(asked, 2);
        QCOMPARE(rejected.count(), cancels ? 2 : 0);
    }

    // The question's modal loop keeps delivering progress, so the bars move beneath it.
    void progressWhileAsking()
    {
        ProgressDialog dialog;
        dialog.setCancelConfirmationMessage(QStringLiteral("Zrušiť?"));
        showWorking(dialog);
        QString underQuestion;
        whenModal<CancelConfirmationDialog>([&](CancelConfirmationDialog *box) {
            QMetaObject::invokeMethod(
                    &dialog, [&] { dialog.setProgress(true, QStringLiteral("Rozbaľovanie"), 80); },
                    Qt::QueuedConnection);
            QTRY_COMPARE(barState(bar(dialog, true)), QStringLiteral("0..100@80"));
            underQuestion = label(dialog, true)->text();
            actOn(box, QStringLiteral("btnNo"));
        });
        actOn(&dialog, QStringLiteral("lblCancel"));
        QCOMPARE(underQuestion, QStringLiteral("Rozbaľovanie"));
        QVERIFY(!dialog.isCancelled());
    }
};

KAVLO_TEST_MAIN(TestProgressDialog)
#include "tst_progressdialog.moc"
