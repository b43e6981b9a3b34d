#include "dialogdriver.h"
#include "foundation/logger.h"
#include "testsupport.h"
#include "ui/dialogs/logsdialog.h"
#include "whenmodal.h"

#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

using namespace kavlo::test;

namespace {
QPlainTextEdit *field(QWidget *dialog)
{
    return dialog->findChild<QPlainTextEdit *>(QStringLiteral("txtLog"));
}

void log(const QString &text)
{
    const QMessageLogContext context("products.cpp", 12, "void load()", "default");
    Logger::messageHandler(QtInfoMsg, context, text);
}
} // namespace

class TestLogsDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("No matching signal"))); }

    // First, while this process has logged nothing through the launcher's log.
    void emptyLog()
    {
        QVERIFY(Logger::getMessages().isEmpty());
        QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
        LogsDialog dialog(nullptr);
        QVERIFY(field(&dialog)->toPlainText().isEmpty());
        whenModal<LogsDialog>([](LogsDialog *shown) {
            actOn(shown, QStringLiteral("btnCopy"));
            actOn(shown, QStringLiteral("btnCancel"));
        });
        dialog.exec();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    }

    // Newest line on top, each line whole; lines logged later are not in the snapshot.
    void newestFirst()
    {
        log(QStringLiteral("first"));
        log(QStringLiteral("second"));
        LogsDialog dialog(nullptr);
        log(QStringLiteral("after"));
        const QStringList lines = field(&dialog)->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(lines.size() >= 2);
        QVERIFY2(lines.at(0).contains(QStringLiteral("] second (products.cpp:12, void load())")),
                qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).contains(QStringLiteral("] first (")), qPrintable(lines.at(1)));
        QVERIFY(!field(&dialog)->toPlainText().contains(QStringLiteral("after")));
    }

    // Copying puts the whole text on the clipboard and leaves the dialog open.
    void copy()
    {
        log(QStringLiteral("to be copied"));
        LogsDialog dialog(nullptr);
        bool openAfterCopy = false;
        whenModal<LogsDialog>([&](LogsDialog *shown) {
            actOn(shown, QStringLiteral("btnCopy"));
            openAfterCopy = shown->isVisible();
            actOn(shown, QStringLiteral("btnCancel"));
        });
        QCOMPARE(dialog.exec(), 0);
        QVERIFY(openAfterCopy);
        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), field(&dialog)->toPlainText());
        QVERIFY(field(&dialog)->toPlainText().contains(QStringLiteral("to be copied")));
    }

    void buttonsAndKeys_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("Zavrieť") << QStringLiteral("btnCancel");
        QTest::newRow("Return") << QStringLiteral("Return");
        QTest::newRow("Escape") << QStringLiteral("Escape");
        QTest::newRow("close") << QStringLiteral("close");
    }

    void buttonsAndKeys()
    {
        QFETCH(QString, action);
        LogsDialog dialog(nullptr);
        QCOMPARE(execWith(dialog, action), 0);
    }

    void focusWhenShown()
    {
        LogsDialog dialog(nullptr);
        QCOMPARE(kavlo::test::focusWhenShown(dialog), &dialog);
    }

    // Long lines scroll instead of wrapping; the text can be selected but not changed.
    void readOnlyWithoutWrapping()
    {
        log(QStringLiteral("long ").repeated(200));
        LogsDialog dialog(nullptr);
        const QString before = field(&dialog)->toPlainText();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QVERIFY(field(&dialog)->horizontalScrollBar()->maximum() > 0);
        field(&dialog)->setFocus();
        QTest::keyClicks(field(&dialog), QStringLiteral("xyz"));
        QTest::keyClick(field(&dialog), Qt::Key_Delete);
        QCOMPARE(field(&dialog)->toPlainText(), before);
        QTest::keyClick(field(&dialog), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(field(&dialog)->textCursor().selectedText().size(), before.size());
    }

    // At least 730 x 500 and not resizable.
    void size()
    {
        LogsDialog dialog(nullptr);
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QVERIFY(dialog.width() >= 730);
        QVERIFY(dialog.height() >= 500);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Denník"));
    }
};

KAVLO_TEST_MAIN(TestLogsDialog)
#include "tst_logsdialog.moc"
