#include "dialogdriver.h"
#include "launcherlook.h"
#include "testsupport.h"
#include "ui/dialogs/productdetaildialog.h"
#include "whenmodal.h"

#include <QClipboard>
#include <QLabel>
#include <QPushButton>

using namespace kavlo::test;

namespace {
QLabel *label(QWidget *dialog, const char *name)
{
    return dialog->findChild<QLabel *>(QLatin1String(name));
}

QPushButton *button(QWidget *dialog, const char *name)
{
    return dialog->findChild<QPushButton *>(QLatin1String(name));
}

// The URL as the label shows it, without the invisible break opportunities between its characters.
QString shownText(QWidget *dialog)
{
    return label(dialog, "lblProductUrl")->text().remove(QChar(0x200B));
}

const QString name = QStringLiteral("Podpisovač");
const QUrl location(QStringLiteral("https://produkty.example.sk/podpisovac/podpisovac.xml"));
} // namespace

class TestProductDetailDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { applyLauncherLook(); }

    void init()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("No matching signal")));
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    void texts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("shownUrl");
        QTest::newRow("plain") << name << location << location.toString();
        QTest::newRow("pretty-decoded") << name
                                        << QUrl(QStringLiteral(
                                                   "https://produkty.example.sk/podpisova%C4%8D%20nov%C3%BD.xml"))
                                        << QStringLiteral("https://produkty.example.sk/podpisovač nový.xml");
        QTest::newRow("no password shown")
                << name << QUrl(QStringLiteral("https://jan:Tajne-heslo@produkty.example.sk/p.xml"))
                << QStringLiteral("https://jan@produkty.example.sk/p.xml");
        QTest::newRow("markup stays text")
                << QStringLiteral("<b>Pod</b> & spol.") << QUrl(QStringLiteral("https://h.example/<i>a</i>.xml"))
                << QStringLiteral("https://h.example/%3Ci%3Ea%3C/i%3E.xml");
        QTest::newRow("empty name and URL") << QString() << QUrl() << QString();
    }

    // The dialog shows what it was given, as text, and copies exactly what it shows.
    void texts()
    {
        QFETCH(QString, name);
        QFETCH(QUrl, url);
        QFETCH(QString, shownUrl);
        ProductDetailDialog dialog(name, url, nullptr);
        QCOMPARE(label(&dialog, "lblProductName")->text(), name);
        QCOMPARE(shownText(&dialog), shownUrl);
        QCOMPARE(label(&dialog, "lblProductName")->textFormat(), Qt::PlainText);
        QCOMPARE(label(&dialog, "lblProductUrl")->textFormat(), Qt::PlainText);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Umiestnenie produktu"));

        bool stillOpen = false;
        whenModal<ProductDetailDialog>([&](ProductDetailDialog *shown) {
            actOn(shown, QStringLiteral("btnCopy"));
            QTest::qWait(50);
            stillOpen = shown->isVisible();
            actOn(shown, QStringLiteral("btnCancel"));
        });
        QCOMPARE(dialog.exec(), 0);
        QVERIFY(stillOpen);
        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), shownUrl);
    }

    void closing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("Zavrieť") << QStringLiteral("btnCancel");
        QTest::newRow("Return") << QStringLiteral("Return");
        QTest::newRow("Escape") << QStringLiteral("Escape");
        QTest::newRow("close") << QStringLiteral("close");
    }

    void closing()
    {
        QFETCH(QString, action);
        ProductDetailDialog dialog(name, location, nullptr);
        QCOMPARE(execWith(dialog, action), 0);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

    // Never narrower than 700 pixels; a long URL wraps instead of widening the dialog without bound.
    void size_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("short") << QUrl(QStringLiteral("https://a.example/p.xml"));
        QTest::newRow("long path") << QUrl(QStringLiteral("https://produkty.example.sk/")
                + QStringLiteral("podpisovac/").repeated(30) + QStringLiteral("p.xml"));
        QTest::newRow("long query") << QUrl(
                QStringLiteral("https://produkty.example.sk/p.xml?") + QStringLiteral("kluc=hodnota&").repeated(30));
    }

    void size()
    {
        QFETCH(QUrl, url);
        ProductDetailDialog dialog(name, url, nullptr);
        QVERIFY(dialog.minimumWidth() >= 700);
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QVERIFY2(dialog.width() < 1200, qPrintable(QString::number(dialog.width())));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QLabel *shown = label(&dialog, "lblProductUrl");
        // All of the text fits in the label as laid out.
        QVERIFY(shown->heightForWidth(shown->width()) <= shown->height());
        QCOMPARE(shownText(&dialog), url.toString());
    }

    void focusOrder()
    {
        ProductDetailDialog dialog(name, location, nullptr);
        QWidget *first = nullptr;
        QWidget *second = nullptr;
        QWidget *atStart = nullptr;
        whenModal<ProductDetailDialog>([&](ProductDetailDialog *shown) {
            QVERIFY(QTest::qWaitForWindowActive(shown));
            atStart = QApplication::focusWidget();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            first = QApplication::focusWidget();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            second = QApplication::focusWidget();
            shown->done(0);
        });
        dialog.exec();
        QCOMPARE(atStart, &dialog);
        QCOMPARE(first, button(&dialog, "btnCopy"));
        QCOMPARE(second, button(&dialog, "btnCancel"));
    }
};

KAVLO_TEST_MAIN(TestProductDetailDialog)
#include "tst_productdetaildialog.moc"
