/*
 * Tests CancelConfirmationDialog for the exec() result of each button, key and window close, the
 * initial focus, its texts and its fixed size. Each test builds its own box on the stack, and init
 * turns any "No matching signal" warning from Qt's connect-by-name into a failure.
 */
#include "dialogdriver.h"
#include "testsupport.h"
#include "ui/dialogs/cancelconfirmationdialog.h"

#include <QLabel>
#include <QPushButton>

using namespace kavlo::test;

class TestCancelConfirmationDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("No matching signal"))); }

    void buttonsAndKeys_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("result");
        // Yes and Return give 1; Return counts as Yes because btnYes is the default button, which
        // texts() checks. No, Escape and closing the window give 0.
        QTest::newRow("Áno") << QStringLiteral("btnYes") << 1;
        QTest::newRow("Return") << QStringLiteral("Return") << 1;
        QTest::newRow("Nie") << QStringLiteral("btnNo") << 0;
        QTest::newRow("Escape") << QStringLiteral("Escape") << 0;
        QTest::newRow("close") << QStringLiteral("close") << 0;
    }

    void buttonsAndKeys()
    {
        QFETCH(QString, action);
        QFETCH(int, result);
        CancelConfirmationDialog box(
                QStringLiteral("Aktualizácia aplikácie Kavlo 2"), QStringLiteral("Prerušiť?"), nullptr);
        QCOMPARE(execWith(box, action), result);
    }

    void focusWhenShown()
    {
        CancelConfirmationDialog box(QStringLiteral("Titul"), QStringLiteral("Prerušiť?"), nullptr);
        // The expected focus holder is the box itself, not either button.
        QCOMPARE(kavlo::test::focusWhenShown(box), &box);
    }

    void texts()
    {
        // The markup must reach the label's text unchanged.
        CancelConfirmationDialog box(QStringLiteral("Titul"), QStringLiteral("<b>Naozaj</b> prerušiť?"), nullptr);
        QCOMPARE(box.windowTitle(), QStringLiteral("Titul"));
        auto *message = box.findChild<QLabel *>(QStringLiteral("lblMsg"));
        QCOMPARE(message->text(), QStringLiteral("<b>Naozaj</b> prerušiť?"));
        QCOMPARE(box.findChild<QPushButton *>(QStringLiteral("btnYes"))->text(), QStringLiteral("Áno"));
        QCOMPARE(box.findChild<QPushButton *>(QStringLiteral("btnNo"))->text(), QStringLiteral("Nie"));
        QVERIFY(box.findChild<QPushButton *>(QStringLiteral("btnYes"))->isDefault());
    }

    // At least 500 pixels wide and fixed; a long question does not wrap and widens the box.
    void size_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("wide");
        QTest::newRow("short") << QStringLiteral("Prerušiť?") << false;
        // Four copies of a sentence of about 55 characters make about 220 characters, enough for
        // one unwrapped line wider than 1000 pixels.
        QTest::newRow("long") << QStringLiteral("Chcete naozaj prerušiť aktualizáciu produktu Kavlo 2? ").repeated(4)
                              << true;
    }

    void size()
    {
        QFETCH(QString, message);
        QFETCH(bool, wide);
        CancelConfirmationDialog box(QString(), message, nullptr);
        // An equal minimum and maximum means the size is fixed.
        QCOMPARE(box.minimumSize(), box.maximumSize());
        if (wide) {
            QVERIFY2(box.width() > 1000, qPrintable(QString::number(box.width())));
            // A size hint one font line high proves the question stayed on a single line.
            QCOMPARE(box.findChild<QLabel *>(QStringLiteral("lblMsg"))->sizeHint().height(),
                    box.findChild<QLabel *>(QStringLiteral("lblMsg"))->fontMetrics().height());
        } else {
            QCOMPARE(box.width(), 500);
        }
    }
};

KAVLO_TEST_MAIN(TestCancelConfirmationDialog)
#include "tst_cancelconfirmationdialog.moc"
