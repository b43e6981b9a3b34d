// The settings window with 1, 50 and 500 installed products, on the offscreen platform, run by hand:
// - "windowStart": the window built, shown and laid out, as the settings mode starts it; goal: with 500 products
//   at most 1.5 times the time with 1;
// - "openProductsPage": the products tile clicked and the page laid out, then back to the start page; goal: under
//   1 s with 500 products;
// - "expandRow": a click on the toggle of a row of the open page, alternating between the first two rows (one
//   expands, the other collapses; with one product the row expands and collapses).
// The store holds offline descriptors as the product store keeps them, one version per product.
#include "descriptor/xml/xmldocument.h"
#include "install/installationmanager.h"
#include "launcherlook.h"
#include "testsupport.h"
#include "ui/widgets/ovrhyperlinkbutton.h"
#include "ui/windows/settings/settingswindow.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <benchmark/benchmark.h>

namespace {

int g_stored = -1;

// Makes the store hold exactly `count` products.
void fillStore(int count)
{
    if (g_stored == count)
        return;
    if (!kavlo::test::forgetDescriptors())
        qFatal("cannot empty the store");
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("sk.orvena.bench%1").arg(i, 4, 10, QLatin1Char('0'));
        const QString dir = InstallationManager::instance()->dirProductByIdAndVersion(id, QVersionNumber(1, i % 7));
        kavlo::test::writeFile(dir + QLatin1Char('/') + id + QStringLiteral(".xml"),
                QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<v:Vexo "
                               "xmlns:v=\"http://orvena.sk/ep/products/kavlo/vexo/v1.0\"><v:SignedData>"
                               "<v:Information><v:Id>%1</v:Id><v:Version>1.%2</v:Version><v:Name>Produkt číslo %3"
                               "</v:Name><v:Vendor>Orvena, a.s.</v:Vendor></v:Information><v:Actions><v:Action>"
                               "<v:Id>run</v:Id><v:Name>Spustiť</v:Name><v:Path>bin/app</v:Path></v:Action>"
                               "</v:Actions></v:SignedData></v:Vexo>\n")
                        .arg(id)
                        .arg(i % 7)
                        .arg(i)
                        .toUtf8());
    }
    g_stored = count;
}

void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void windowStart(benchmark::State &state)
{
    fillStore(int(state.range(0)));
    for (auto _ : state) {
        SettingsWindow window;
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            state.SkipWithError("the window was not shown");
        settle();
    }
}
BENCHMARK(windowStart)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

void openProductsPage(benchmark::State &state)
{
    fillStore(int(state.range(0)));
    SettingsWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        state.SkipWithError("the window was not shown");
    auto *tile = window.findChild<QPushButton *>(QStringLiteral("lblProductSettings"));
    for (auto _ : state) {
        tile->click();
        settle();
        state.PauseTiming();
        QTest::keyClick(&window, Qt::Key_Escape);
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(openProductsPage)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// A click on a row of the open page: the row highlighted and expanded, the one expanded before collapsed.
void expandRow(benchmark::State &state)
{
    fillStore(int(state.range(0)));
    SettingsWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        state.SkipWithError("the window was not shown");
    window.findChild<QPushButton *>(QStringLiteral("lblProductSettings"))->click();
    settle();
    const auto toggles = window.findChildren<OvrHyperlinkButton *>();
    QList<OvrHyperlinkButton *> arrows;
    for (OvrHyperlinkButton *toggle : toggles) {
        if (toggle->property("arrow").isValid())
            arrows.append(toggle);
    }
    int row = 0;
    for (auto _ : state) {
        emit arrows.at(row % qMin(2, int(arrows.size())))->linkActivated(QString());
        settle();
        ++row;
    }
}
BENCHMARK(expandRow)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    kavlo::test::prepareProcess();
    QApplication app(argc, argv);
    kavlo::test::applyLauncherLook();
    if (XmlDocument::init().isError())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
