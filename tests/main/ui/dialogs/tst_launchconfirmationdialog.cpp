#include "dialogdriver.h"
#include "launch/launchcontroller.h"
#include "launcherlook.h"
#include "testsupport.h"
#include "ui/dialogs/launchconfirmationdialog.h"
#include "ui/dialogs/logsdialog.h"
#include "ui/dialogs/productdetaildialog.h"
#include "ui/widgets/ovrhyperlinkbutton.h"
#include "whenmodal.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

using namespace kavlo::test;
using AutoConfirmation = LaunchController::AutoConfirmation;
using ConfirmationResponse = LaunchController::ConfirmationResponse;
using LaunchInfo = LaunchController::LaunchInfo;
using ProductInfo = LaunchController::ProductInfo;

Q_DECLARE_METATYPE(QList<LaunchController::LaunchInfo>)

namespace {

// The state of a candidate, in the letters the tables use: i installed, o offline set, n installation
// available; the remembered choice after a slash: r Run, f RunOffline, nothing Ask.
struct State
{
    bool installed = false;
    bool offline = false;
    bool installable = false;
    AutoConfirmation remembered = AutoConfirmation::Ask;
};

State state(const char *text)
{
    State s;
    const QString t = QString::fromLatin1(text);
    const QString flags = t.section(QLatin1Char('/'), 0, 0);
    const QString choice = t.section(QLatin1Char('/'), 1, 1);
    s.installed = flags.contains(QLatin1Char('i'));
    s.offline = flags.contains(QLatin1Char('o'));
    s.installable = flags.contains(QLatin1Char('n'));
    s.remembered = choice == QLatin1String("r") ? AutoConfirmation::Run
            : choice == QLatin1String("f")      ? AutoConfirmation::RunOffline
                                                : AutoConfirmation::Ask;
    return s;
}

ProductInfo product(const QString &name, const QVersionNumber &version, const QString &notes = QString(),
        bool external = false, const QString &location = QString())
{
    const QUrl url(location.isEmpty() ? QStringLiteral("https://produkty.example.sk/%1.xml").arg(name) : location);
    return ProductInfo(name.toLower(), name, QStringLiteral("Orvena s.r.o."), version, url, external, QUrl(), notes);
}

LaunchInfo candidate(const QString &name, const State &s, const QList<ProductInfo> &products, int index = 0,
        const QString &url = QString())
{
    LaunchInfo info;
    info.setLaunchIndex(index);
    info.setName(name);
    info.setUrl(QUrl(url.isEmpty() ? QStringLiteral("https://produkty.example.sk/%1.xml").arg(name.trimmed()) : url));
    info.setInstalled(s.installed);
    info.setOfflineAvailable(s.offline);
    info.setInstallationAvailable(s.installable);
    info.setAutoConfirmation(s.remembered);
    info.setProducts(products);
    return info;
}

LaunchInfo candidate(const QString &name, const char *s, int index = 0)
{
    return candidate(name, state(s), { product(name, QVersionNumber(1, 0)) }, index);
}

QList<QRadioButton *> radios(QWidget *dialog)
{
    return dialog->findChild<QWidget *>(QStringLiteral("applications"))->findChildren<QRadioButton *>();
}

QPushButton *button(QWidget *dialog, const char *name)
{
    return dialog->findChild<QPushButton *>(QLatin1String(name));
}

QCheckBox *rememberBox(QWidget *dialog)
{
    return dialog->findChild<QCheckBox *>(QStringLiteral("cbRemeber"));
}

OvrHyperlinkButton *toggle(QWidget *dialog)
{
    return dialog->findChild<OvrHyperlinkButton *>(QStringLiteral("toggleDetails"));
}

// The visible answer buttons, in the row's order, and the default one.
QString buttonsShown(QWidget *dialog)
{
    QStringList shown;
    for (const char *name : { "btnInstallAndRun", "btnRunOffline", "btnRun", "btnCancel" }) {
        if (button(dialog, name)->isVisibleTo(dialog))
            shown.append(QLatin1String(name) + (button(dialog, name)->isDefault() ? QLatin1String("*") : QString()));
    }
    return shown.join(QLatin1Char(' '));
}

void showDetails(QWidget *dialog)
{
    Q_EMIT toggle(dialog)->linkActivated(QString());
}

} // namespace

// Counts the Show events of the widgets it filters.
class ShowCounter : public QObject
{
    Q_OBJECT

public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

class BrowserStandIn : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class TestLaunchConfirmationDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        applyLauncherLook();
        for (const char *scheme : { "http", "https", "file", "javascript" })
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &m_browser, "open");
    }

    void cleanupTestCase()
    {
        for (const char *scheme : { "http", "https", "file", "javascript" })
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

    void init()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("No matching signal")));
        m_browser.opened.clear();
    }

    // When the remembered choice fits the candidate's state, the dialog answers by itself.
    void automaticDecision_data()
    {
        QTest::addColumn<QString>("candidateState");
        QTest::addColumn<bool>("withProducts");
        QTest::addColumn<bool>("decided");
        QTest::addColumn<int>("response");
        QTest::addColumn<int>("remembered");
        const int run = int(ConfirmationResponse::Run);
        const int offline = int(ConfirmationResponse::RunOffline);
        const int rRun = int(AutoConfirmation::Run);
        const int rOffline = int(AutoConfirmation::RunOffline);
        QTest::newRow("installed, Run") << "i/r" << true << true << run << rRun;
        QTest::newRow("installed, RunOffline") << "i/f" << true << true << run << rOffline;
        QTest::newRow("installed with all flags, Run") << "ion/r" << true << true << run << rRun;
        QTest::newRow("installed, Ask") << "ion/" << true << false << 0 << 0;
        QTest::newRow("offline only, RunOffline") << "o/f" << true << true << offline << rOffline;
        QTest::newRow("offline only, Run") << "o/r" << true << false << 0 << 0;
        QTest::newRow("offline and installable, RunOffline") << "on/f" << true << false << 0 << 0;
        QTest::newRow("installable, Run") << "n/r" << true << false << 0 << 0;
        QTest::newRow("installable, RunOffline") << "n/f" << true << false << 0 << 0;
        QTest::newRow("nothing, RunOffline") << "/f" << true << false << 0 << 0;
        QTest::newRow("installed, Run, no products") << "i/r" << false << false << 0 << 0;
        QTest::newRow("offline only, RunOffline, no products") << "o/f" << false << false << 0 << 0;
    }

    void automaticDecision()
    {
        QFETCH(QString, candidateState);
        QFETCH(bool, withProducts);
        QFETCH(bool, decided);
        QFETCH(int, response);
        QFETCH(int, remembered);
        const LaunchInfo info = candidate(QStringLiteral("Podpisovač"), state(qPrintable(candidateState)),
                withProducts ? QList<ProductInfo>{ product(QStringLiteral("Podpisovač"), QVersionNumber(2)) }
                             : QList<ProductInfo>(),
                3);
        LaunchConfirmationDialog dialog({ info }, nullptr);
        QCOMPARE(dialog.isDecided(), decided);
        if (decided) {
            ShowCounter shows;
            dialog.installEventFilter(&shows);
            QCOMPARE(dialog.exec(), 1);
            QCoreApplication::processEvents();
            QCOMPARE(shows.count, 0);
            QVERIFY(!dialog.isVisible());
            QCOMPARE(int(dialog.result()), response);
            QCOMPARE(int(dialog.autoConfirmation()), remembered);
            QCOMPARE(dialog.selectedLaunchInfo().getLaunchIndex(), 3);
        } else {
            // It asks: the dialog comes up and Escape answers it.
            QCOMPARE(execWith(dialog, QStringLiteral("Escape")), 0);
            QCOMPARE(dialog.selectedLaunchInfo().getLaunchIndex(), 3);
        }
    }

    // A candidate that decides wins over an earlier one that was only preselected, and is the one passed
    // back; candidates after it are not looked at.
    void decidingCandidateIsSelected()
    {
        const QList<LaunchInfo> infos = { candidate(QStringLiteral("A"), "n/r", 0),
            candidate(QStringLiteral("B"), "i/f", 1), candidate(QStringLiteral("C"), "i/r", 2) };
        LaunchConfirmationDialog dialog(infos, nullptr);
        QCOMPARE(dialog.exec(), 1);
        QCOMPARE(dialog.selectedLaunchInfo().getLaunchIndex(), 1);
        QCOMPARE(dialog.result(), ConfirmationResponse::Run);
        QCOMPARE(dialog.autoConfirmation(), AutoConfirmation::RunOffline);
    }

    // Only the first candidate with products and a remembered choice is preselected.
    void preselection_data()
    {
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<int>("checked");
        QTest::newRow("none remembered") << QStringList{ "n/", "n/", "n/" } << 0;
        QTest::newRow("second remembered") << QStringList{ "n/", "n/r", "n/f" } << 1;
        QTest::newRow("third remembered") << QStringList{ "on/", "n/", "o/r" } << 2;
    }

    void preselection()
    {
        QFETCH(QStringList, states);
        QFETCH(int, checked);
        QList<LaunchInfo> infos;
        for (int i = 0; i < states.size(); ++i)
            infos.append(candidate(QStringLiteral("P%1").arg(i), qPrintable(states.at(i)), i));
        LaunchConfirmationDialog dialog(infos, nullptr);
        const QList<QRadioButton *> shown = radios(&dialog);
        QCOMPARE(shown.size(), states.size());
        for (int i = 0; i < shown.size(); ++i) {
            QCOMPARE(shown.at(i)->isChecked(), i == checked);
            QCOMPARE(shown.at(i)->font().weight(), i == checked ? QFont::Bold : QFont::Normal);
        }
        QCOMPARE(dialog.selectedLaunchInfo().getLaunchIndex(), checked);
        QCOMPARE(dialog.findChild<QStackedWidget *>(QStringLiteral("products"))->currentIndex(), checked);
    }

    void labels_data()
    {
        QTest::addColumn<QList<LaunchInfo>>("infos");
        QTest::addColumn<QStringList>("texts");
        const State s = state("n/");
        auto one = [&](const QString &name, const char *version, const QString &url = QString()) {
            return candidate(name, s,
                    { product(QStringLiteral("x"), QVersionNumber::fromString(QLatin1String(version))) }, 0, url);
        };
        QTest::newRow("one candidate") << QList<LaunchInfo>{ one(QStringLiteral("Podpisovač"), "2.1.0") }
                                       << QStringList{ QStringLiteral("Podpisovač") };
        QTest::newRow("distinct names") << QList<LaunchInfo>{
            one(QStringLiteral("A"), "1"), one(QStringLiteral("B"), "2"), one(QStringLiteral("C"), "3")
        } << QStringList{ QStringLiteral("A (odporúčané)"), QStringLiteral("B"), QStringLiteral("C") };
        QTest::newRow("same names, normalized versions") << QList<LaunchInfo>{
            one(QStringLiteral("A"), "2.1.0"), one(QStringLiteral("A"), "2.0.5"), one(QStringLiteral("B"), "1.0")
        } << QStringList{ QStringLiteral("A (2.1, odporúčané)"), QStringLiteral("A (2.0.5)"), QStringLiteral("B") };
        QTest::newRow("same names, later ones") << QList<LaunchInfo>{
            one(QStringLiteral("B"), "1"), one(QStringLiteral("A"), "2.0.0"), one(QStringLiteral("A"), "3.0")
        } << QStringList{ QStringLiteral("B (odporúčané)"), QStringLiteral("A (2)"), QStringLiteral("A (3)") };
        QTest::newRow("same name without products")
                << QList<LaunchInfo>{ candidate(QStringLiteral("A"), s, {}), one(QStringLiteral("A"), "4.0") }
                << QStringList{ QStringLiteral("A (odporúčané)"), QStringLiteral("A (4)") };
        QTest::newRow("blank name, product-id URL") << QList<LaunchInfo>{
            one(QStringLiteral("  "), "1", QStringLiteral("orvena-kavlo2:sk.orvena.podpis:1.2"))
        } << QStringList{ QStringLiteral("sk.orvena.podpis") };
        QTest::newRow("blank name, descriptor file")
                << QList<LaunchInfo>{ one(QString(), "1", QStringLiteral("https://h.example/dir/podpis.xml")) }
                << QStringList{ QStringLiteral("podpis") };
        QTest::newRow("blank name, upper-case ending")
                << QList<LaunchInfo>{ one(QString(), "1", QStringLiteral("https://h.example/dir/podpis.XML")) }
                << QStringList{ QStringLiteral("<Neznáme>") };
        QTest::newRow("padded name kept") << QList<LaunchInfo>{ one(QStringLiteral(" Podpis "), "1") }
                                          << QStringList{ QStringLiteral(" Podpis ") };
        QTest::newRow("blank names counted as they are")
                << QList<LaunchInfo>{ one(QStringLiteral(" "), "1.5", QStringLiteral("https://h.example/a.xml")),
                       one(QStringLiteral(" "), "1.0.0", QStringLiteral("https://h.example/b.xml")) }
                << QStringList{ QStringLiteral("a (1.5, odporúčané)"), QStringLiteral("b (1)") };
    }

    void labels()
    {
        QFETCH(QList<LaunchInfo>, infos);
        QFETCH(QStringList, texts);
        LaunchConfirmationDialog dialog(infos, nullptr);
        QStringList shown;
        for (QRadioButton *radio : radios(&dialog))
            shown.append(radio->text());
        QCOMPARE(shown, texts);
    }

    // A name is shown as it is: "&" is no mnemonic marker.
    void ampersandInName()
    {
        LaunchConfirmationDialog dialog({ candidate(QStringLiteral("Pod & pis"), "n/") }, nullptr);
        QRadioButton *radio = radios(&dialog).value(0);
        QVERIFY(radio);
        QCOMPARE(radio->text(), QStringLiteral("Pod && pis"));
        QCOMPARE(radio->shortcut(), QKeySequence());
    }

    void promptTexts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("remember");
        QTest::newRow("one") << 1 << QStringLiteral("Chcete spustiť nasledovnú aplikáciu?")
                             << QStringLiteral("Viac sa nepýtať");
        QTest::newRow("two") << 2 << QStringLiteral("Vyberte vami preferovanú aplikáciu na spustenie")
                             << QStringLiteral("Zapamätať voľbu aplikácie");
        QTest::newRow("none") << 0 << QStringLiteral("Vyberte vami preferovanú aplikáciu na spustenie")
                              << QStringLiteral("Zapamätať voľbu aplikácie");
    }

    void promptTexts()
    {
        QFETCH(int, count);
        QFETCH(QString, prompt);
        QFETCH(QString, remember);
        QList<LaunchInfo> infos;
        for (int i = 0; i < count; ++i)
            infos.append(candidate(QStringLiteral("P%1").arg(i), "n/", i));
        LaunchConfirmationDialog dialog(infos, nullptr);
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lblPrompt"))->text(), prompt);
        QCOMPARE(rememberBox(&dialog)->text(), remember);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Kavlo 2"));
    }

    // Which buttons the selected candidate gets, which is the default, and how the box is preset.
    void buttonTable_data()
    {
        QTest::addColumn<QString>("candidateState");
        QTest::addColumn<QString>("buttons");
        QTest::addColumn<bool>("boxChecked");
        QTest::newRow("installed") << "i/"
                                   << "btnRun* btnCancel" << false;
        QTest::newRow("installed, all flags") << "ion/"
                                              << "btnRun* btnCancel" << false;
        QTest::newRow("offline") << "o/"
                                 << "btnRunOffline* btnCancel" << false;
        QTest::newRow("offline, remembered Run") << "o/r"
                                                 << "btnRunOffline* btnCancel" << false;
        QTest::newRow("installable") << "n/"
                                     << "btnInstallAndRun* btnCancel" << false;
        QTest::newRow("installable, remembered Run") << "n/r"
                                                     << "btnInstallAndRun* btnCancel" << true;
        QTest::newRow("installable, remembered RunOffline") << "n/f"
                                                            << "btnInstallAndRun* btnCancel" << true;
        QTest::newRow("offline and installable") << "on/"
                                                 << "btnInstallAndRun* btnRunOffline btnCancel" << false;
        QTest::newRow("offline and installable, RunOffline") << "on/f"
                                                             << "btnInstallAndRun* btnRunOffline btnCancel" << true;
        QTest::newRow("nothing") << "/"
                                 << "btnCancel*" << false;
        QTest::newRow("nothing, remembered Run") << "/r"
                                                 << "btnCancel*" << false;
    }

    void buttonTable()
    {
        QFETCH(QString, candidateState);
        QFETCH(QString, buttons);
        QFETCH(bool, boxChecked);
        LaunchConfirmationDialog dialog({ candidate(QStringLiteral("A"), qPrintable(candidateState)) }, nullptr);
        QCOMPARE(buttonsShown(&dialog), buttons);
        QCOMPARE(rememberBox(&dialog)->isChecked(), boxChecked);
        QVERIFY(rememberBox(&dialog)->isVisibleTo(&dialog));
        QVERIFY(!dialog.findChild<QWidget *>(QStringLiteral("pnlMsg"))->isVisibleTo(&dialog));
    }

    // Every way of answering: exec()'s result, the response and the choice to remember.
    void answers_data()
    {
        QTest::addColumn<QString>("candidateState");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("response");
        QTest::addColumn<int>("remembered");
        const int ask = int(AutoConfirmation::Ask);
        const int rRun = int(AutoConfirmation::Run);
        const int rOffline = int(AutoConfirmation::RunOffline);
        QTest::newRow("Spustiť") << "i/" << false << "btnRun" << 1 << int(ConfirmationResponse::Run) << ask;
        QTest::newRow("Spustiť, remembered") << "i/" << true << "btnRun" << 1 << int(ConfirmationResponse::Run) << rRun;
        QTest::newRow("Spustiť offline") << "on/" << false << "btnRunOffline" << 1
                                         << int(ConfirmationResponse::RunOffline) << ask;
        QTest::newRow("Spustiť offline, remembered")
                << "on/" << true << "btnRunOffline" << 1 << int(ConfirmationResponse::RunOffline) << rOffline;
        QTest::newRow("Nainštalovať a spustiť")
                << "on/" << false << "btnInstallAndRun" << 1 << int(ConfirmationResponse::InstallAndRun) << ask;
        QTest::newRow("Nainštalovať a spustiť, remembered")
                << "on/" << true << "btnInstallAndRun" << 1 << int(ConfirmationResponse::InstallAndRun) << rRun;
        QTest::newRow("Return takes install")
                << "on/" << true << "Return" << 1 << int(ConfirmationResponse::InstallAndRun) << rRun;
        QTest::newRow("Return takes offline")
                << "o/" << false << "Return" << 1 << int(ConfirmationResponse::RunOffline) << ask;
        QTest::newRow("Return takes run") << "i/" << false << "Return" << 1 << int(ConfirmationResponse::Run) << ask;
        QTest::newRow("Zrušiť") << "on/" << true << "btnCancel" << 0 << int(ConfirmationResponse::Cancel) << -1;
        QTest::newRow("Return takes cancel")
                << "/" << false << "Return" << 0 << int(ConfirmationResponse::Cancel) << -1;
        QTest::newRow("Escape") << "on/" << true << "Escape" << 0 << -1 << -1;
        QTest::newRow("close") << "i/" << false << "close" << 0 << -1 << -1;
    }

    void answers()
    {
        QFETCH(QString, candidateState);
        QFETCH(bool, tick);
        QFETCH(QString, action);
        QFETCH(int, result);
        QFETCH(int, response);
        QFETCH(int, remembered);
        LaunchConfirmationDialog dialog({ candidate(QStringLiteral("A"), qPrintable(candidateState)) }, nullptr);
        rememberBox(&dialog)->setChecked(tick);
        QCOMPARE(execWith(dialog, action), result);
        // -1: the caller does not read it after that result.
        if (response >= 0)
            QCOMPARE(int(dialog.result()), response);
        if (remembered >= 0)
            QCOMPARE(int(dialog.autoConfirmation()), remembered);
        QCOMPARE(dialog.selectedLaunchInfo().name(), QStringLiteral("A"));
    }

    // Picking another candidate changes the buttons and the passed-back candidate.
    void selectionByUser()
    {
        const QList<LaunchInfo> infos
                = { candidate(QStringLiteral("A"), "n/", 0), candidate(QStringLiteral("B"), "i/f", 1) };
        // B is installed with a remembered choice, so it decides: use Run on an installable one instead.
        QList<LaunchInfo> asking = infos;
        asking[1] = candidate(QStringLiteral("B"), "o/", 1);
        LaunchConfirmationDialog dialog(asking, nullptr);
        QCOMPARE(buttonsShown(&dialog), QStringLiteral("btnInstallAndRun* btnCancel"));
        whenModal<LaunchConfirmationDialog>([&](LaunchConfirmationDialog *shown) {
            QVERIFY(QTest::qWaitForWindowExposed(shown));
            QRadioButton *second = radios(shown).at(1);
            QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(8, second->height() / 2));
            QCOMPARE(buttonsShown(shown), QStringLiteral("btnRunOffline* btnCancel"));
            QCOMPARE(radios(shown).at(0)->font().weight(), QFont::Normal);
            QCOMPARE(second->font().weight(), QFont::Bold);
            actOn(shown, QStringLiteral("btnRunOffline"));
        });
        QCOMPARE(dialog.exec(), 1);
        QCOMPARE(dialog.selectedLaunchInfo().getLaunchIndex(), 1);
        QCOMPARE(dialog.result(), ConfirmationResponse::RunOffline);
    }

    void message()
    {
        LaunchInfo info = candidate(QStringLiteral("A"), "/");
        info.setMessage(UserMessage(QStringLiteral("Podpis deskriptora je neplatný."), QStringLiteral("rada")));
        LaunchConfirmationDialog dialog({ info }, nullptr);
        auto *panel = dialog.findChild<QFrame *>(QStringLiteral("pnlMsg"));
        QVERIFY(panel->isVisibleTo(&dialog));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lblMsg"))->text(),
                QStringLiteral("Podpis deskriptora je neplatný."));
        QVERIFY(!rememberBox(&dialog)->isVisibleTo(&dialog));
        QCOMPARE(buttonsShown(&dialog), QStringLiteral("btnCancel*"));
        QCOMPARE(panel->palette().color(QPalette::Active, QPalette::WindowText), QColor(0xd0, 0x19, 0x0f));
        QCOMPARE(panel->palette().color(QPalette::Disabled, QPalette::WindowText), QColor(0x78, 0x78, 0x78));
    }

    void emptyList()
    {
        LaunchConfirmationDialog dialog({}, nullptr);
        QVERIFY(radios(&dialog).isEmpty());
        QCOMPARE(buttonsShown(&dialog), QStringLiteral("btnCancel*"));
        QCOMPARE(dialog.selectedLaunchInfo().getLaunchIndex(), -1);
        QCOMPARE(execWith(dialog, QStringLiteral("Return")), 0);
    }

    // The details page lists the products with their texts; the product stack is hidden for a candidate
    // without products.
    void detailsPage()
    {
        const QList<ProductInfo> products = { product(QStringLiteral("Podpisovač"), QVersionNumber(2, 1, 0)),
            product(QStringLiteral("<b>Knižnica</b>"), QVersionNumber(1, 0, 0), QString(), true) };
        const QList<LaunchInfo> infos = { candidate(QStringLiteral("Podpisovač"), state("n/"), products, 0),
            candidate(QStringLiteral("Prázdny"), state("n/"), {}, 1) };
        LaunchConfirmationDialog dialog(infos, nullptr);
        auto *stack = dialog.findChild<QStackedWidget *>(QStringLiteral("products"));
        QCOMPARE(stack->count(), 2);
        QWidget *page = stack->widget(0);
        QStringList texts;
        for (QLabel *label : page->findChildren<QLabel *>()) {
            if (!qobject_cast<OvrHyperlinkButton *>(label))
                texts.append(label->text());
        }
        for (const char *expected : { "Názov", "Verzia", "Umiestnenie", "Vydavateľ", "Podpisovač", "2.1.0",
                     "<b>Knižnica</b>", "1.0.0", "Orvena s.r.o." })
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
        for (QLabel *label : page->findChildren<QLabel *>()) {
            if (label->text() == QStringLiteral("<b>Knižnica</b>"))
                QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        const QList<OvrHyperlinkButton *> links = page->findChildren<OvrHyperlinkButton *>();
        QCOMPARE(links.size(), 2);
        QCOMPARE(links.at(0)->text(), QStringLiteral("produkty.example.sk"));
        QVERIFY(links.at(0)->isEnabled());
        QCOMPARE(links.at(0)->focusPolicy(), Qt::TabFocus);
        QCOMPARE(links.at(1)->text(), QStringLiteral("lokálne"));
        QVERIFY(!links.at(1)->isEnabled());
        QCOMPARE(links.at(1)->focusPolicy(), Qt::NoFocus);

        showDetails(&dialog);
        QVERIFY(stack->isVisibleTo(&dialog));
        radios(&dialog).at(1)->setChecked(true);
        QVERIFY(!stack->isVisibleTo(&dialog));
        QCOMPARE(stack->currentIndex(), 1);
    }

    void locationLinks_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("linkText");
        QTest::addColumn<QString>("detailUrl");
        QTest::newRow("https") << QStringLiteral("https://produkty.example.sk/a/podpis.xml")
                               << QStringLiteral("produkty.example.sk")
                               << QStringLiteral("https://produkty.example.sk/a/podpis.xml");
        QTest::newRow("no host") << QStringLiteral("file:///opt/podpis.xml") << QString()
                                 << QStringLiteral("file:///opt/podpis.xml");
        QTest::newRow("password") << QStringLiteral("https://jan:heslo@produkty.example.sk/p.xml")
                                  << QStringLiteral("produkty.example.sk")
                                  << QStringLiteral("https://jan@produkty.example.sk/p.xml");
    }

    // A location link opens the product detail dialog over the offer, with the product's name and location.
    void locationLinks()
    {
        QFETCH(QString, location);
        QFETCH(QString, linkText);
        QFETCH(QString, detailUrl);
        const LaunchInfo info = candidate(QStringLiteral("Podpis"), state("n/"),
                { product(QStringLiteral("Podpisovač"), QVersionNumber(2), QString(), false, location) });
        LaunchConfirmationDialog dialog({ info }, nullptr);
        OvrHyperlinkButton *linkButton = dialog.findChild<QStackedWidget *>(QStringLiteral("products"))
                                                 ->widget(0)
                                                 ->findChild<OvrHyperlinkButton *>();
        QCOMPARE(linkButton->text(), linkText);
        QString name;
        QString url;
        whenModal<LaunchConfirmationDialog>([&](LaunchConfirmationDialog *shown) {
            whenModal<ProductDetailDialog>([&](ProductDetailDialog *detail) {
                name = detail->findChild<QLabel *>(QStringLiteral("lblProductName"))->text();
                url = detail->findChild<QLabel *>(QStringLiteral("lblProductUrl"))->text().remove(QChar(0x200B));
                QCOMPARE(detail->parentWidget(), shown);
                actOn(detail, QStringLiteral("Escape"));
                QTimer::singleShot(50, shown, [shown] { actOn(shown, QStringLiteral("btnInstallAndRun")); });
            });
            showDetails(shown);
            Q_EMIT linkButton->linkActivated(linkButton->href());
        });
        // The detail dialog closes nothing else: the offer is answered afterwards.
        QCOMPARE(dialog.exec(), 1);
        QCOMPARE(name, QStringLiteral("Podpisovač"));
        QCOMPARE(url, detailUrl);
    }

    // Notes are the descriptor's rich text; their links reach the browser only for http and https.
    void notesLinks_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << QStringLiteral("https://produkty.example.sk/novinky.html") << true;
        QTest::newRow("http") << QStringLiteral("http://produkty.example.sk/novinky.html") << true;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("relative") << QStringLiteral("novinky.html") << false;
    }

    void notesLinks()
    {
        QFETCH(QString, href);
        QFETCH(bool, opened);
        const QString notes = QStringLiteral("<p>Nová verzia. <a href=\"%1\">Podrobnosti</a></p>").arg(href);
        const LaunchInfo info = candidate(QStringLiteral("Podpis"), state("n/"),
                { product(QStringLiteral("Podpisovač"), QVersionNumber(2), notes) });
        LaunchConfirmationDialog dialog({ info }, nullptr);
        auto *label = dialog.findChild<QLabel *>(QStringLiteral("notes"));
        QVERIFY(label);
        QVERIFY(!label->openExternalLinks());
        QCOMPARE(label->textFormat(), Qt::RichText);
        if (!opened)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Link not opened")));
        Q_EMIT label->linkActivated(href);
        QCOMPARE(m_browser.opened, opened ? QList<QUrl>{ QUrl(href) } : QList<QUrl>());
    }

    // A very long name is cut in its radio, which keeps its whole suffix and fits; the details cut it too. The
    // tooltips hold the whole texts.
    void longNameKeepsTheSuffix()
    {
        const QString longName = QStringLiteral("Podpisovač elektronických dokumentov pre orgány verejnej moci s "
                                                "podporou kvalifikovaných certifikátov a časových pečiatok");
        const QList<LaunchInfo> infos
                = { candidate(longName, state("n/"), { product(longName, QVersionNumber(3, 14, 159)) }, 0),
                      candidate(longName, state("io/"), { product(longName, QVersionNumber(3, 14, 158)) }, 1) };
        LaunchConfirmationDialog dialog(infos, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QList<QRadioButton *> shown = radios(&dialog);
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown.at(0)->text().endsWith(QStringLiteral("\u2026 (3.14.159, odporúčané)")),
                qPrintable(shown.at(0)->text()));
        QVERIFY2(shown.at(1)->text().endsWith(QStringLiteral("\u2026 (3.14.158)")), qPrintable(shown.at(1)->text()));
        QCOMPARE(shown.at(0)->toolTip(), longName + QStringLiteral(" (3.14.159, odporúčané)"));
        for (QRadioButton *radio : shown) {
            // Measured in bold, as a chosen radio shows its text.
            QFont bold = radio->font();
            bold.setWeight(QFont::Bold);
            radio->setFont(bold);
            QVERIFY2(radio->width() >= radio->sizeHint().width(),
                    qPrintable(QStringLiteral("%1 < %2").arg(radio->width()).arg(radio->sizeHint().width())));
        }
        showDetails(&dialog);
        QLabel *name = nullptr;
        for (QLabel *label : dialog.findChildren<QLabel *>())
            if (label->toolTip() == longName && label->isVisible())
                name = label;
        QVERIFY(name);
        QVERIFY(name->text().endsWith(QChar(0x2026)));
    }

    // The size is fixed, within 750 x 520 and 1044 x 788; long notes widen it only while the details show.
    void sizeBounds()
    {
        const QString longNotes = QStringLiteral("Táto verzia prináša opravy a vylepšenia podpisovania. ").repeated(20);
        QList<ProductInfo> many;
        for (int i = 0; i < 40; ++i)
            many.append(product(QStringLiteral("Produkt%1").arg(i), QVersionNumber(1, i)));
        const QList<LaunchInfo> infos = { candidate(QStringLiteral("Krátky"), state("n/"),
                                                  { product(QStringLiteral("K"), QVersionNumber(1)) }, 0),
            candidate(QStringLiteral("Dlhý"), state("n/"),
                    { product(QStringLiteral("D"), QVersionNumber(1), longNotes) }, 1),
            candidate(QStringLiteral("Mnoho"), state("n/"), many, 2) };
        LaunchConfirmationDialog dialog(infos, nullptr);
        auto checkBounds = [&](const char *where) {
            QVERIFY2(dialog.minimumSize() == dialog.maximumSize(), where);
            QVERIFY2(dialog.width() >= 750 && dialog.width() <= 1044, where);
            QVERIFY2(dialog.height() >= 520 && dialog.height() <= 788, where);
        };
        checkBounds("start");
        QCOMPARE(dialog.width(), 750);
        radios(&dialog).at(1)->setChecked(true);
        checkBounds("long notes, details hidden");
        QCOMPARE(dialog.width(), 750);
        showDetails(&dialog);
        checkBounds("long notes, details shown");
        QCOMPARE(dialog.width(), 1044);
        radios(&dialog).at(0)->setChecked(true);
        checkBounds("short, details shown");
        QCOMPARE(dialog.width(), 750);
        radios(&dialog).at(2)->setChecked(true);
        checkBounds("many products, details shown");
        radios(&dialog).at(1)->setChecked(true);
        showDetails(&dialog);
        checkBounds("long notes, details hidden again");
        QCOMPARE(dialog.width(), 750);
    }

    // Ticking the box, then showing the details, presets the box again from the remembered choice.
    void toggleDetailsPresetsTheBox()
    {
        LaunchConfirmationDialog dialog({ candidate(QStringLiteral("A"), "n/") }, nullptr);
        OvrHyperlinkButton *link = toggle(&dialog);
        QCOMPARE(link->text(), QStringLiteral("Zobrazit viac informácií"));
        rememberBox(&dialog)->setChecked(true);
        showDetails(&dialog);
        QVERIFY(!rememberBox(&dialog)->isChecked());
        QVERIFY(dialog.findChild<QWidget *>(QStringLiteral("pnlDetails"))->isVisibleTo(&dialog));
        QVERIFY(link->isChecked());
        QVERIFY(link->QLabel::text().contains(QStringLiteral("Skryť viac informácií")));
        showDetails(&dialog);
        QVERIFY(!dialog.findChild<QWidget *>(QStringLiteral("pnlDetails"))->isVisibleTo(&dialog));
        QVERIFY(!link->isChecked());
    }

    // Tab goes through the radio buttons, the box, the details link, the location links and the log button
    // (while the details show), then the buttons shown.
    void focusOrder_data()
    {
        QTest::addColumn<bool>("details");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("details hidden") << false
                                        << QStringList{ "LaunchConfirmationDialog", "radio0", "cbRemeber",
                                               "toggleDetails", "btnInstallAndRun", "btnRunOffline", "btnCancel",
                                               "radio0" };
        QTest::newRow("details shown") << true
                                       << QStringList{ "LaunchConfirmationDialog", "radio0", "cbRemeber",
                                              "toggleDetails", "link:a.example", "link:b.example", "btnLog",
                                              "btnInstallAndRun", "btnRunOffline", "btnCancel", "radio0" };
    }

    void focusOrder()
    {
        QFETCH(bool, details);
        QFETCH(QStringList, expected);
        const QList<ProductInfo> products = { product(QStringLiteral("A"), QVersionNumber(1), QString(), false,
                                                      QStringLiteral("https://a.example/a.xml")),
            product(QStringLiteral("X"), QVersionNumber(1), QString(), true),
            product(QStringLiteral("B"), QVersionNumber(1), QString(), false,
                    QStringLiteral("https://b.example/b.xml")) };
        const QList<LaunchInfo> infos = { candidate(QStringLiteral("A"), state("on/"), products, 0),
            candidate(QStringLiteral("B"), state("on/"),
                    { product(QStringLiteral("C"), QVersionNumber(1), QString(), false,
                            QStringLiteral("https://c.example/c.xml")) },
                    1) };
        LaunchConfirmationDialog dialog(infos, nullptr);
        if (details)
            showDetails(&dialog);
        const QList<QRadioButton *> radioButtons = radios(&dialog);
        auto nameOf = [&](QWidget *w) -> QString {
            if (!w)
                return QStringLiteral("(none)");
            if (radioButtons.contains(w))
                return QStringLiteral("radio%1").arg(radioButtons.indexOf(w));
            if (auto *link = qobject_cast<OvrHyperlinkButton *>(w); link && w->objectName().isEmpty())
                return QStringLiteral("link:") + link->text();
            return w->objectName();
        };
        QStringList order;
        whenModal<LaunchConfirmationDialog>([&](LaunchConfirmationDialog *shown) {
            QVERIFY(QTest::qWaitForWindowActive(shown));
            order.append(nameOf(QApplication::focusWidget()));
            for (int i = 1; i < expected.size(); ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                order.append(nameOf(QApplication::focusWidget()));
            }
            shown->done(0);
        });
        dialog.exec();
        QCOMPARE(order, expected);
    }

    void logButton()
    {
        LaunchConfirmationDialog dialog({ candidate(QStringLiteral("A"), "n/") }, nullptr);
        QVERIFY(!button(&dialog, "btnLog")->isVisibleTo(&dialog));
        bool logShown = false;
        whenModal<LaunchConfirmationDialog>([&](LaunchConfirmationDialog *shown) {
            whenModal<LogsDialog>([&](LogsDialog *logs) {
                logShown = logs->parentWidget() == shown;
                logs->done(0);
                QTimer::singleShot(50, shown, [shown] { actOn(shown, QStringLiteral("btnCancel")); });
            });
            showDetails(shown);
            actOn(shown, QStringLiteral("btnLog"));
        });
        QCOMPARE(dialog.exec(), 0);
        QVERIFY(logShown);
    }

private:
    BrowserStandIn m_browser;
};

KAVLO_TEST_MAIN(TestLaunchConfirmationDialog)
#include "tst_launchconfirmationdialog.moc"
