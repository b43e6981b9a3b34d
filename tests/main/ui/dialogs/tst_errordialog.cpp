#include "dialogdriver.h"
#include "foundation/logger.h"
#include "loggedlines.h"
#include "testsupport.h"
#include "ui/dialogs/errordialog.h"
#include "ui/dialogs/logsdialog.h"
#include "whenmodal.h"

#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace kavlo::test;

namespace {
QLabel *label(QWidget *box, const char *name)
{
    return box->findChild<QLabel *>(QLatin1String(name));
}

QPushButton *button(QWidget *box, const char *name)
{
    return box->findChild<QPushButton *>(QLatin1String(name));
}

const QString red = QStringLiteral("color:#d0190f;");
} // namespace

class TestErrorDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("No matching signal"))); }

    void title_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("given") << QStringLiteral("Inštalácia zlyhala") << QStringLiteral("Inštalácia zlyhala");
        QTest::newRow("null") << QString() << QStringLiteral("Chyba");
        QTest::newRow("empty") << QStringLiteral("") << QStringLiteral("Chyba");
        QTest::newRow("blanks") << QStringLiteral("  ") << QStringLiteral("  ");
    }

    void title()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        ErrorDialog box(title, QStringLiteral("Text"), nullptr);
        QCOMPARE(label(&box, "lblTitle")->text(), shown);
        QCOMPARE(box.windowTitle(), shown);
        QVERIFY(box.isWindow());
    }

    void mainTextAndHiddenLines()
    {
        ErrorDialog box(QString(), QStringLiteral("Nastala chyba"), nullptr);
        QCOMPARE(label(&box, "lblText")->text(), QStringLiteral("Nastala chyba"));
        QCOMPARE(label(&box, "lblText")->styleSheet(),
                QStringLiteral("color:#d0190f; font-weight: 600; font-size: 18px;"));
        for (const char *line : { "lblInformativeText", "lblAdvice", "lblFooter" })
            QVERIFY2(!label(&box, line)->isVisibleTo(&box), line);
    }

    // exec() for every button and key, with and without an accept button.
    void buttonsAndKeys_data()
    {
        QTest::addColumn<QString>("acceptText");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("result");
        const QString retry = QStringLiteral("Skontrolovať znova");
        QTest::newRow("no accept: Zrušiť") << QString() << QStringLiteral("btnCancel") << 0;
        QTest::newRow("no accept: Return") << QString() << QStringLiteral("Return") << 0;
        QTest::newRow("no accept: Escape") << QString() << QStringLiteral("Escape") << 0;
        QTest::newRow("no accept: close") << QString() << QStringLiteral("close") << 0;
        QTest::newRow("accept: accept button") << retry << QStringLiteral("btnOk") << 1;
        QTest::newRow("accept: Return") << retry << QStringLiteral("Return") << 1;
        QTest::newRow("accept: Zrušiť") << retry << QStringLiteral("btnCancel") << 0;
        QTest::newRow("accept: Escape") << retry << QStringLiteral("Escape") << 0;
        QTest::newRow("accept: close") << retry << QStringLiteral("close") << 0;
    }

    void buttonsAndKeys()
    {
        QFETCH(QString, acceptText);
        QFETCH(QString, action);
        QFETCH(int, result);
        ErrorDialog box(QString(), QStringLiteral("Aktualizácia zlyhala."), acceptText, nullptr);
        QCOMPARE(button(&box, "btnOk")->isVisibleTo(&box), !acceptText.isEmpty());
        QCOMPARE(button(&box, "btnOk")->text(), acceptText);
        QCOMPARE(button(&box, "btnOk")->isDefault(), !acceptText.isEmpty());
        QCOMPARE(button(&box, "btnCancel")->isDefault(), acceptText.isEmpty());
        QVERIFY(button(&box, "btnLog")->isVisibleTo(&box));
        QCOMPARE(execWith(box, action), result);
    }

    // exec() gives the box itself the focus; Qt then hands it to the default button, because the first tab
    // stop (the log button) is a push button too.
    void focusWhenShown_data()
    {
        QTest::addColumn<QString>("acceptText");
        QTest::addColumn<QString>("focused");
        QTest::newRow("no accept button") << QString() << QStringLiteral("btnCancel");
        QTest::newRow("accept button") << QStringLiteral("Skontrolovať znova") << QStringLiteral("btnOk");
    }

    void focusWhenShown()
    {
        QFETCH(QString, acceptText);
        QFETCH(QString, focused);
        ErrorDialog box(QString(), QStringLiteral("Text"), acceptText, nullptr);
        QWidget *focus = kavlo::test::focusWhenShown(box);
        QVERIFY(focus);
        QCOMPARE(focus->objectName(), focused);
    }

    void lines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("style");
        QTest::newRow("informative") << QStringLiteral("lblInformativeText")
                                     << red + QStringLiteral(" font-style: italic;");
        QTest::newRow("advice") << QStringLiteral("lblAdvice") << red + QStringLiteral(" font-weight: 600;");
        QTest::newRow("footer") << QStringLiteral("lblFooter") << red + QStringLiteral(" font-style: italic;");
    }

    // Each line shows its text with a 20-pixel gap above it, and an empty text set afterwards takes both away
    // again. A text of blanks counts as a text.
    void lines()
    {
        QFETCH(QString, line);
        QFETCH(QString, style);
        ErrorDialog box(QString(), QStringLiteral("Text"), nullptr);
        const auto set = [&](const QString &text) {
            if (line == QLatin1String("lblInformativeText"))
                box.setInfo(text);
            else if (line == QLatin1String("lblAdvice"))
                box.setAdvice(text);
            else
                box.setFooter(text);
        };
        QLabel *shown = box.findChild<QLabel *>(line);
        QCOMPARE(shown->styleSheet(), style);
        const int bare = box.layout()->sizeHint().height();

        set(QStringLiteral("Skúste to neskôr."));
        QVERIFY(shown->isVisibleTo(&box));
        QCOMPARE(shown->text(), QStringLiteral("Skúste to neskôr."));
        QCOMPARE(box.layout()->sizeHint().height(), bare + 20 + shown->sizeHint().height());

        set(QString());
        QVERIFY(!shown->isVisibleTo(&box));
        QCOMPARE(box.layout()->sizeHint().height(), bare);

        set(QStringLiteral(" "));
        QVERIFY(shown->isVisibleTo(&box));
    }

    // Only the main text takes rich text; the other lines show outside text as it is.
    void textFormats()
    {
        ErrorDialog box(QString(), QStringLiteral("<b>Ab</b>"), nullptr);
        box.setInfo(QStringLiteral("<b>Ab</b>"));
        box.setAdvice(QStringLiteral("<b>Ab</b>"));
        box.setFooter(QStringLiteral("<b>Ab</b>"));
        const int mainWidth = label(&box, "lblText")->sizeHint().width();
        for (const char *line : { "lblInformativeText", "lblAdvice", "lblFooter" })
            QVERIFY2(label(&box, line)->sizeHint().width() > mainWidth, line);
    }

    // At least 500 pixels wide and fixed; the main text, the advice and the footer widen the box, the
    // informative text wraps.
    void size_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("widens");
        QTest::newRow("short texts") << QString() << false;
        QTest::newRow("long main text") << QStringLiteral("text") << true;
        QTest::newRow("long informative text") << QStringLiteral("info") << false;
        QTest::newRow("long advice") << QStringLiteral("advice") << true;
        QTest::newRow("long footer") << QStringLiteral("footer") << true;
    }

    void size()
    {
        QFETCH(QString, line);
        QFETCH(bool, widens);
        const QString longText = QStringLiteral("Súbor sa nepodarilo stiahnuť zo servera ").repeated(6);
        ErrorDialog box(QString(), line == QLatin1String("text") ? longText : QStringLiteral("Chyba"), nullptr);
        box.setInfo(line == QLatin1String("info") ? longText : QStringLiteral("info"));
        box.setAdvice(line == QLatin1String("advice") ? longText : QStringLiteral("rada"));
        box.setFooter(line == QLatin1String("footer") ? longText : QStringLiteral("pätička"));
        QSize size;
        QSize minimum;
        QSize maximum;
        whenModal<ErrorDialog>([&](ErrorDialog *shown) {
            size = shown->size();
            minimum = shown->minimumSize();
            maximum = shown->maximumSize();
            shown->reject();
        });
        box.exec();
        QCOMPARE(minimum, maximum);
        QCOMPARE(size, minimum);
        if (widens) {
            QVERIFY2(size.width() > 1000, qPrintable(QString::number(size.width())));
        } else {
            QVERIFY(size.width() >= 500);
            QVERIFY2(size.width() < 1000, qPrintable(QString::number(size.width())));
        }
        // A setter after exec() has fixed the size does not resize the box.
        box.setInfo(longText + longText);
        QCOMPARE(box.size(), size);
    }

    void developerMessage_data()
    {
        QTest::addColumn<QString>("devMessage");
        QTest::addColumn<QStringList>("logged");
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("one line") << QStringLiteral("Open failed") << QStringList{ QStringLiteral("\"Open failed\"") };
        QTest::newRow("several lines and quotes")
                << QStringLiteral("Caused by: \"x\"\n   at f() (a.cpp:1)\n")
                << QStringList{ QStringLiteral("\"Caused by: \\\"x\\\"\\n   at f() (a.cpp:1)\\n\"") };
    }

    // Logged once, as one warning line without source location; never shown in the box.
    void developerMessage()
    {
        QFETCH(QString, devMessage);
        QFETCH(QStringList, logged);
        ErrorDialog box(QString(), QStringLiteral("Text"), nullptr);
        const QStringList lines = loggedLines([&] { box.setDevMsg(devMessage); });
        QCOMPARE(lines.size(), logged.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // "<time> [W<pid>] <text> (:0, )"
            const QRegularExpression form(QStringLiteral("^\\S+ \\[W\\d+\\] (.*) \\(:0, \\)$"));
            const QRegularExpressionMatch match = form.match(lines.at(i));
            QVERIFY2(match.hasMatch(), qPrintable(lines.at(i)));
            QCOMPARE(match.captured(1), logged.at(i));
        }
        if (!devMessage.isEmpty()) {
            for (QLabel *shown : box.findChildren<QLabel *>())
                QVERIFY(!shown->text().contains(QStringLiteral("Caused by")) && !shown->text().contains(devMessage));
        }
    }

    // The log button shows the log over the box, which stays open and is closed afterwards as usual.
    void logButton()
    {
        QMessageLogContext context("app.cpp", 7, "void g()", "default");
        Logger::messageHandler(QtInfoMsg, context, QStringLiteral("older line"));
        Logger::messageHandler(QtInfoMsg, context, QStringLiteral("newest line"));

        ErrorDialog box(QString(), QStringLiteral("Nastala chyba"), nullptr);
        QString logText;
        QWidget *logParent = nullptr;
        bool boxOpenBeneath = false;
        whenModal<ErrorDialog>([&](ErrorDialog *shown) {
            whenModal<LogsDialog>([&, shown](LogsDialog *logs) {
                logText = logs->findChild<QPlainTextEdit *>(QStringLiteral("txtLog"))->toPlainText();
                logParent = logs->parentWidget();
                boxOpenBeneath = shown->isVisible();
                actOn(logs, QStringLiteral("btnCancel"));
                whenModal<ErrorDialog>([](ErrorDialog *again) { actOn(again, QStringLiteral("Escape")); });
            });
            actOn(shown, QStringLiteral("btnLog"));
        });
        QCOMPARE(box.exec(), 0);
        QCOMPARE(logParent, &box);
        QVERIFY(boxOpenBeneath);
        const qsizetype newest = logText.indexOf(QStringLiteral("newest line"));
        const qsizetype older = logText.indexOf(QStringLiteral("older line"));
        QVERIFY2(newest >= 0 && older > newest, qPrintable(logText));
    }
};

KAVLO_TEST_MAIN(TestErrorDialog)
#include "tst_errordialog.moc"
