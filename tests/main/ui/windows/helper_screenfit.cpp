// Shows the windows that grow with their content on the X display and reports, for each, whether the window and
// every button in it lie whole on the screen's available area:
//     helper_screenfit [<output folder>]
// One line per window: "fits <name>" or "outside <name>: <what>". With a folder it also saves each window as
// <folder>/<name>.png, rendered from the window. Runs with a temporary HOME, so nothing of the user's own settings
// is read or changed. tst_screenfit runs it under Xvfb on a small screen; scripts/screenshot.sh uses the pictures.

#include "descriptor/xml/xmldocument.h"
#include "foundation/database.h"
#include "install/installationmanager.h"
#include "launcherlook.h"
#include "ui/dialogs/credentialsdialog.h"
#include "ui/dialogs/launchconfirmationdialog.h"
#include "ui/widgets/ovrhyperlinkbutton.h"
#include "ui/windows/settings/settingswindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

// Holds the absolute output folder. When it is empty, check() saves no pictures.
QString g_folder;
// Counts windows with at least one problem. main() returns 1 when it is not zero.
int g_outside = 0;

// A long product name, shared by the settings window and the launch offer, that stretches the rows
// it appears in.
const QString longName = QStringLiteral(
        "Podpisovač elektronických dokumentov pre orgány verejnej moci s podporou kvalifikovaných certifikátov");

// Creates the parent folders first. A failed open or a short write aborts the run through qFatal.
void put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

void sampleProduct(const QString &id, const QString &version, const QString &name, const QString &url)
{
    const QString dir
            = InstallationManager::instance()->dirProductByIdAndVersion(id, QVersionNumber::fromString(version));
    put(dir + QLatin1Char('/') + id + QStringLiteral(".xml"),
            QStringLiteral(
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<v:Vexo "
                    "xmlns:v=\"http://orvena.sk/ep/products/kavlo/vexo/v1.0\"><v:SignedData><v:Information>"
                    "<v:Id>%1</v:Id><v:Version>%2</v:Version><v:Name>%3</v:Name><v:Vendor>Orvena, a.s.</v:Vendor>"
                    "</v:Information><v:Actions><v:Action><v:Id>run</v:Id><v:Name>Spustiť</v:Name>"
                    "<v:Path>bin/app</v:Path></v:Action></v:Actions></v:SignedData></v:Vexo>\n")
                    .arg(id, version, name)
                    .toUtf8());
    QSqlQuery query(Database::instance()->connection());
    query.prepare(QStringLiteral("INSERT INTO http_cache (url, product_id, product_version) VALUES (?, ?, ?)"));
    query.addBindValue(url);
    query.addBindValue(id);
    query.addBindValue(version);
    query.exec();
}

QString rectText(const QRect &r)
{
    // Formats a rectangle as "x,y wxh": QRect(10,20,300,200) gives "10,20 300x200".
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The window's frame and every shown button lie whole in the available area, and no button is cut by a scroll
// area or its window.
void check(QWidget *window, const QString &name, bool picture = true)
{
    if (!QTest::qWaitForWindowExposed(window))
        qFatal("%s was not shown", qPrintable(name));
    // The pause lets pending layout and resize events run before anything is measured.
    QTest::qWait(300);
    // The available geometry leaves out the parts of the screen reserved by the desktop, such as
    // panels.
    const QRect area = window->screen()->availableGeometry();
    QStringList problems;
    // frameGeometry() includes the window decorations, so a title bar pushed off the screen is
    // counted too.
    if (!area.contains(window->frameGeometry()))
        problems << QStringLiteral("window %1 in %2").arg(rectText(window->frameGeometry()), rectText(area));
    const auto buttons = window->findChildren<QAbstractButton *>();
    for (QAbstractButton *button : buttons) {
        // Hidden buttons are skipped, and so are buttons belonging to other top-level windows such
        // as child dialogs.
        if (!button->isVisible() || button->window() != window)
            continue;
        const QRect global(button->mapToGlobal(QPoint(0, 0)), button->size());
        // The bounding rect of the visible region equals rect() only when nothing clips the
        // button. A 100x30 button cut 10 pixels short by a scroll area shows "0,0 100x20".
        const QRect shown = button->visibleRegion().boundingRect();
        if (!area.contains(global) || shown != button->rect())
            problems << QStringLiteral("%1 \"%2\" at %3, shown %4")
                                .arg(button->objectName(), button->text().simplified(), rectText(global),
                                        rectText(shown));
    }
    if (problems.isEmpty()) {
        std::printf("fits %s %dx%d\n", qPrintable(name), window->width(), window->height());
    } else {
        ++g_outside;
        std::printf("outside %s: %s\n", qPrintable(name), qPrintable(problems.join(QStringLiteral("; "))));
    }
    // Passing picture as false checks the window without saving it.
    if (picture && !g_folder.isEmpty()) {
        const QString file = QDir(g_folder).filePath(name + QLatin1String(".png"));
        if (!window->grab().save(file))
            qFatal("cannot save %s", qPrintable(file));
        std::printf("written: %s\n", qPrintable(file));
    }
    // Flushing pushes each line out at once, so lines already printed are not lost in the buffer
    // if a later qFatal aborts the process.
    std::fflush(stdout);
}

void click(QWidget *window, const char *name)
{
    QTest::mouseClick(window->findChild<QPushButton *>(QLatin1String(name)), Qt::LeftButton);
}

void settingsWindow()
{
    // Two products are stored, and the first one carries the long name.
    sampleProduct(QStringLiteral("sk.orvena.signer"), QStringLiteral("3.14.159"), longName,
            QStringLiteral("https://apps.orvena.sk/signer/signer.xml"));
    sampleProduct(QStringLiteral("sk.orvena.viewer"), QStringLiteral("1.0"), QStringLiteral("Prehliadač dokumentov"),
            QStringLiteral("https://portal.example.sk/viewer.xml"));

    SettingsWindow window;
    window.show();
    click(&window, "lblProductSettings");
    // The first product row is expanded only if it exists.
    if (auto *toggle = window.findChild<OvrHyperlinkButton *>(QStringLiteral("row_0")))
        emit toggle->linkActivated(QString());
    check(&window, QStringLiteral("settings-products-long-name"));
    QTest::keyClick(&window, Qt::Key_Escape);

    click(&window, "lblGeneralSettings");
    if (auto *toggle = window.findChild<OvrHyperlinkButton *>(QStringLiteral("toggleAdvanced")))
        emit toggle->linkActivated(QString());
    check(&window, QStringLiteral("settings-general-advanced"));
    QTest::keyClick(&window, Qt::Key_Escape);
    click(&window, "lblNetworkSettings");
    // The network page is checked after the general page's advanced section was opened, and no
    // picture is saved for it.
    check(&window, QStringLiteral("settings-network-after-advanced"), false);
}

void launchOffer()
{
    using Product = LaunchController::ProductInfo;
    // Long release notes with a link enlarge the details area of the offer.
    const QString notes = QStringLiteral(
            "<p>Verzia 3.14 podpisuje aj dokumenty vo formáte <b>ASiC-E</b>, overuje časové pečiatky a pracuje s "
            "certifikátmi na kartách všetkých vydavateľov. Opravy chýb pri podpisovaní veľkých súborov, nový "
            "vzhľad okna s podrobnosťami a rýchlejšie spustenie. Podpisy vytvorené staršími verziami zostávajú "
            "platné. <a href=\"https://produkty.example.sk/podpisovac/novinky.html\">Čo je nové</a></p>");
    QList<Product> products;
    products << Product(QStringLiteral("sk.example.podpisovac"), longName, QStringLiteral("Príklad s.r.o."),
            QVersionNumber(3, 14, 159), QUrl(QStringLiteral("https://produkty.example.sk/podpisovac/podpisovac.xml")),
            false, QUrl(), notes);
    // Six more products make a list of seven in the details.
    for (int i = 1; i <= 6; ++i)
        products << Product(QStringLiteral("sk.example.kniznica%1").arg(i),
                QStringLiteral("Knižnica podpisov %1").arg(i), QStringLiteral("Príklad s.r.o."),
                QVersionNumber(1, 4, i),
                QUrl(QStringLiteral("https://produkty.example.sk/kniznica%1/kniznica.xml").arg(i)), false, QUrl(),
                QString());
    LaunchController::LaunchInfo recommended;
    recommended.setLaunchIndex(0);
    recommended.setName(longName);
    recommended.setUrl(products.constFirst().location());
    recommended.setProducts(products);
    recommended.setInstallationAvailable(true);
    // The copy keeps the name, URL and product list. Only the index and the installation flags
    // differ.
    LaunchController::LaunchInfo installed = recommended;
    installed.setLaunchIndex(1);
    installed.setInstallationAvailable(false);
    installed.setInstalled(true);
    installed.setOfflineAvailable(true);
    LaunchConfirmationDialog offer({ recommended, installed }, nullptr);
    offer.show();
    // Opening the details is what lets the long notes and the product list take up space before
    // the check.
    emit offer.findChild<OvrHyperlinkButton *>(QStringLiteral("toggleDetails"))->linkActivated(QString());
    check(&offer, QStringLiteral("launch-offer-details-small-screen"));
}

void credentialsPrompt()
{
    // The realm is long enough to stretch the prompt. Read as Latin-1, each accented letter
    // becomes two characters, which lengthens it further.
    const QByteArray realm = QStringLiteral("Firemná proxy pre pobočky v Bratislave, Košiciach, Žiline a Banskej "
                                            "Bystrici; prihláste sa menom a heslom do domény FIRMA, ktoré ste dostali "
                                            "od správcu siete spolu s pokynmi")
                                     .toUtf8();
    // As HTTP hands it over: the UTF-8 bytes read as Latin-1.
    CredentialsDialog prompt(
            QStringLiteral("proxy.firma.sk:3128"), QString::fromLatin1(realm), true, QString(), nullptr);
    prompt.show();
    check(&prompt, QStringLiteral("dialog-credentials-long-realm"));
}

} // namespace

int main(int argc, char **argv)
{
    // HOME and XDG_CONFIG_HOME are set before QApplication is constructed, so anything that
    // resolves paths at startup sees the temporary folder.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");
    QApplication app(argc, argv);
    if (argc > 1)
        g_folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    kavlo::test::applyLauncherLook();
    XmlDocument::init();
    // The first output line reports the available area, in the same "x,y wxh" form as the problem
    // lines.
    std::printf("screen %s\n", qPrintable(rectText(QGuiApplication::primaryScreen()->availableGeometry())));

    settingsWindow();
    launchOffer();
    credentialsPrompt();
    // The process fails if any window had a problem.
    return g_outside == 0 ? 0 : 1;
}
