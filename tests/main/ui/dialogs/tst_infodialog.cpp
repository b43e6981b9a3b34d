#include "dialogdriver.h"
#include "loggedlines.h"
#include "testsupport.h"
#include "ui/dialogs/errordialog.h"
#include "ui/dialogs/infodialog.h"
#include "ui/dialogs/logsdialog.h"
#include "ui/dialogs/showmessage.h"
#include "whenmodal.h"

#include <QLabel>
#include <QLayout>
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

const UserMessage text(QStringLiteral("Vyčistenie prebehlo úspešne."), QStringLiteral("rada k textu"));
const UserMessage informative(QStringLiteral("Odstránené boli 3 verzie."), QStringLiteral("rada k doplnku"));

// The formatted log lines whose text is the quoted developer message.
qsizetype countLogged(const QStringList &lines, const QString &quoted)
{
    return std::count_if(lines.begin(), lines.end(), [&](const QString &line) {
        return line.contains(QLatin1String("] ") + quoted + QLatin1String(" (:0, )"));
    });
}
} // namespace

class TestInfoDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("No matching signal"))); }

    void title_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("given") << QStringLiteral("Vyčistenie") << QStringLiteral("Vyčistenie");
        QTest::newRow("null") << QString() << QStringLiteral("Chyba");
        QTest::newRow("empty") << QStringLiteral("") << QStringLiteral("Chyba");
    }

    void title()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        InfoDialog box(title, text, informative, QString(), nullptr);
        QCOMPARE(label(&box, "lblTitle")->text(), shown);
        QCOMPARE(box.windowTitle(), shown);
    }

    // The message texts only, never an advice; an empty informative text hides its line, an empty main text
    // keeps its (empty) label in place.
    void texts_data()
    {
        QTest::addColumn<UserMessage>("main");
        QTest::addColumn<UserMessage>("info");
        QTest::addColumn<bool>("infoShown");
        QTest::newRow("both") << text << informative << true;
        QTest::newRow("no informative text") << text << UserMessage() << false;
        QTest::newRow("informative advice only") << text << UserMessage(QString(), QStringLiteral("rada")) << false;
        QTest::newRow("informative blanks") << text << UserMessage(QStringLiteral(" "), QString()) << true;
        QTest::newRow("empty main text") << UserMessage() << informative << true;
    }

    void texts()
    {
        QFETCH(UserMessage, main);
        QFETCH(UserMessage, info);
        QFETCH(bool, infoShown);
        InfoDialog box(QString(), main, info, QString(), nullptr);
        QCOMPARE(label(&box, "lblText")->text(), main.toString());
        QVERIFY(label(&box, "lblText")->isVisibleTo(&box));
        QCOMPARE(label(&box, "lblInformativeText")->isVisibleTo(&box), infoShown);
        if (infoShown)
            QCOMPARE(label(&box, "lblInformativeText")->text(), info.toString());
        for (QLabel *shown : box.findChildren<QLabel *>())
            QVERIFY2(!shown->text().contains(QStringLiteral("rada")), qPrintable(shown->objectName()));
    }

    // The main text takes the callers' own HTML; the informative line shows its text as it is.
    void textFormats()
    {
        const UserMessage html(QStringLiteral("<b>Ab</b>"), QString());
        InfoDialog box(QString(), html, html, QString(), nullptr);
        QVERIFY(label(&box, "lblInformativeText")->sizeHint().width() > label(&box, "lblText")->sizeHint().width());
    }

    void developerMessage_data()
    {
        QTest::addColumn<QString>("devMessage");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("none") << QString() << QString();
        QTest::newRow("several lines") << QStringLiteral("Clean failed\n   at f()")
                                       << QStringLiteral("\"Clean failed\\n   at f()\"");
    }

    // The log button is there exactly when a developer message came, which is logged once, when the box is
    // built, and never shown.
    void developerMessage()
    {
        QFETCH(QString, devMessage);
        QFETCH(QString, quoted);
        std::unique_ptr<InfoDialog> box;
        const QStringList built = loggedLines(
                [&] { box = std::make_unique<InfoDialog>(QString(), text, informative, devMessage, nullptr); });
        QCOMPARE(built.size(), devMessage.isEmpty() ? 0 : 1);
        if (!devMessage.isEmpty())
            QCOMPARE(countLogged(built, quoted), 1);
        QCOMPARE(button(box.get(), "btnLog")->isVisibleTo(box.get()), !devMessage.isEmpty());
        QVERIFY(button(box.get(), "btnCancel")->isVisibleTo(box.get()));
        QCOMPARE(button(box.get(), "btnCancel")->text(), QStringLiteral("Zavrieť"));

        const QStringList shown = loggedLines([&] { execWith(*box, QStringLiteral("btnCancel")); });
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(QLatin1Char('\n'))));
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
        InfoDialog box(QString(), text, informative, QStringLiteral("dev"), nullptr);
        QCOMPARE(execWith(box, action), 0);
    }

    void focusWhenShown()
    {
        InfoDialog box(QString(), text, informative, QStringLiteral("dev"), nullptr);
        QCOMPARE(kavlo::test::focusWhenShown(box), &box);
    }

    void logButton()
    {
        InfoDialog box(QString(), text, informative, QStringLiteral("dev"), nullptr);
        QWidget *logParent = nullptr;
        whenModal<InfoDialog>([&](InfoDialog *shown) {
            whenModal<LogsDialog>([&](LogsDialog *logs) {
                logParent = logs->parentWidget();
                actOn(logs, QStringLiteral("Escape"));
                whenModal<InfoDialog>([](InfoDialog *again) { actOn(again, QStringLiteral("btnCancel")); });
            });
            actOn(shown, QStringLiteral("btnLog"));
        });
        QCOMPARE(box.exec(), 0);
        QCOMPARE(logParent, &box);
    }

    // At least 500 pixels wide, fixed when built and unchanged by showing.
    void size()
    {
        InfoDialog box(
                QStringLiteral("Ok"), UserMessage(QStringLiteral("Ok"), QString()), UserMessage(), QString(), nullptr);
        const QSize built = box.size();
        QCOMPARE(box.minimumSize(), box.maximumSize());
        QCOMPARE(built, box.minimumSize());
        QCOMPARE(built.width(), 500);
        QSize shown;
        whenModal<InfoDialog>([&](InfoDialog *dialog) {
            shown = dialog->size();
            dialog->reject();
        });
        box.exec();
        QCOMPARE(shown, built);
    }

    void showInfoMessageRunsTheBox()
    {
        QString title;
        QString shownText;
        whenModal<InfoDialog>([&](InfoDialog *box) {
            title = box->windowTitle();
            shownText = label(box, "lblText")->text();
            actOn(box, QStringLiteral("Return"));
        });
        showInfoMessage(QStringLiteral("Odinštalácia"), text, informative, QString(), nullptr);
        QCOMPARE(title, QStringLiteral("Odinštalácia"));
        QCOMPARE(shownText, text.toString());
    }

    void showErrorMessageRunsTheErrorBox()
    {
        QString title;
        QString shownText;
        QString shownInfo;
        bool acceptButton = true;
        whenModal<ErrorDialog>([&](ErrorDialog *box) {
            title = box->windowTitle();
            shownText = label(box, "lblText")->text();
            shownInfo = label(box, "lblInformativeText")->text();
            acceptButton = button(box, "btnOk")->isVisible();
            actOn(box, QStringLiteral("Return"));
        });
        const QStringList lines = loggedLines(
                [] { showErrorMessage(QString(), text, informative, QStringLiteral("Remove failed"), nullptr); });
        QCOMPARE(title, QStringLiteral("Chyba"));
        QCOMPARE(shownText, text.toString());
        QCOMPARE(shownInfo, informative.toString());
        QVERIFY(!acceptButton);
        QCOMPARE(countLogged(lines, QStringLiteral("\"Remove failed\"")), 1);
    }
};

KAVLO_TEST_MAIN(TestInfoDialog)
#include "tst_infodialog.moc"
