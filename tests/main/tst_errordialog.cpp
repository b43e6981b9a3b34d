/*
 * Exercises ErrorDialog through its child widgets, which it finds by object name. It checks the
 * title fallback, the styling of the text and info labels, and which labels and buttons start out
 * visible. A modal run then opens LogsDialog from the log button and reads the log text. It closes
 * both dialogs and checks that exec() returns Rejected. Lines fed through Logger::messageHandler
 * must show up in that log with the newest line first.
 */
#include "errordialog.h"
#include "logger.h"
#include "logsdialog.h"
#include "testsupport.h"
#include "whenmodal.h"

#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

using kavlo::test::whenModal;

namespace {
// findChild returns null when no child has that name, so a renamed widget crashes the test at the
// dereference instead of failing one check.
template <typename T> T *child(QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1String(name));
}
} // namespace

class TestErrorDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void title_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("given") << QStringLiteral("Inštalácia zlyhala") << QStringLiteral("Inštalácia zlyhala");
        // A null title falls back to a fixed default title rather than leaving the window title
        // empty.
        QTest::newRow("empty") << QString() << QStringLiteral("Chyba");
    }

    void title()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        ErrorDialog box(title, QStringLiteral("Text"), nullptr);
        QCOMPARE(box.windowTitle(), shown);
        QVERIFY(box.isWindow());
        QCOMPARE(child<QLabel>(&box, "lblText")->text(), QStringLiteral("Text"));
        QCOMPARE(child<QLabel>(&box, "lblText")->styleSheet(),
                QStringLiteral("color:#d0190f; font-weight: 600; font-size: 18px;"));
        // isVisibleTo(&box) checks visibility relative to the box, so these checks hold before the
        // box is ever shown.
        for (const char *hidden : { "lblInfo", "lblAdvice", "lblFooter" })
            QVERIFY2(!child<QLabel>(&box, hidden)->isVisibleTo(&box), hidden);
        QVERIFY(!child<QPushButton>(&box, "btnOk")->isVisibleTo(&box));
        QVERIFY(child<QPushButton>(&box, "btnCancel")->isVisibleTo(&box));
        QVERIFY(child<QPushButton>(&box, "btnLog")->isVisibleTo(&box));
    }

    void info_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("space");
        QTest::newRow("text") << QStringLiteral("Database open error") << true << 20;
        // An empty info text hides the label and drops its top margin from 20 to 0.
        QTest::newRow("empty") << QString() << false << 0;
    }

    void info()
    {
        QFETCH(QString, text);
        QFETCH(bool, visible);
        QFETCH(int, space);
        ErrorDialog box(QString(), QStringLiteral("Text"), nullptr);
        // Setting a first text proves that the second call replaces both text and visibility. For
        // the empty row, the label must hide again after it was shown.
        box.setInfo(QStringLiteral("earlier"));
        box.setInfo(text);
        QLabel *info = child<QLabel>(&box, "lblInfo");
        QCOMPARE(info->text(), text);
        QCOMPARE(info->isVisibleTo(&box), visible);
        QCOMPARE(info->contentsMargins().top(), space);
        QCOMPARE(info->styleSheet(), QStringLiteral("color:#d0190f; font-style: italic;"));
    }

    void execShowsLogAndCloses()
    {
        QMessageLogContext context("app.cpp", 7, "void g()", "default");
        // Calling the handler directly puts two known lines into the log that the log dialog later
        // displays.
        Logger::messageHandler(QtInfoMsg, context, QStringLiteral("older line"));
        Logger::messageHandler(QtInfoMsg, context, QStringLiteral("newest line"));

        ErrorDialog box(QString(), QStringLiteral("Nastala chyba"), nullptr);
        box.setInfo(QStringLiteral("detail"));
        QString logText;
        QWidget *focused = nullptr;
        QSize size;
        // The callback runs with the box while box.exec() below runs. It records focus and size,
        // then clicks the log button, which triggers the nested hook.
        whenModal<ErrorDialog>([&](ErrorDialog *shown) {
            focused = shown->focusWidget();
            size = shown->size();
            whenModal<LogsDialog>([&](LogsDialog *logs) {
                logText = child<QPlainTextEdit>(logs, "txtLog")->toPlainText();
                QTest::mouseClick(child<QPushButton>(logs, "btnClose"), Qt::LeftButton);
                // The cancel click goes through a zero timer, so it runs from the event loop after
                // the logs dialog has been closed, not inside this callback.
                QTimer::singleShot(0, shown,
                        [shown] { QTest::mouseClick(child<QPushButton>(shown, "btnCancel"), Qt::LeftButton); });
            });
            QTest::mouseClick(child<QPushButton>(shown, "btnLog"), Qt::LeftButton);
        });
        // Cancel rejects the dialog, so exec() returns Rejected.
        QCOMPARE(box.exec(), int(QDialog::Rejected));

        // The box itself holds the focus, so that no button is pre-focused.
        QCOMPARE(focused, static_cast<QWidget *>(&box));
        QVERIFY(size.width() >= 500);
        // Equal minimum and maximum sizes mean the box has a fixed size.
        QCOMPARE(box.minimumSize(), box.maximumSize());
        const qsizetype newest = logText.indexOf(QStringLiteral("newest line"));
        const qsizetype older = logText.indexOf(QStringLiteral("older line"));
        // The newest line must appear before the older one. On failure the whole log is printed.
        QVERIFY2(newest >= 0 && older > newest, qPrintable(logText));
    }
};

KAVLO_TEST_MAIN(TestErrorDialog)
#include "tst_errordialog.moc"
