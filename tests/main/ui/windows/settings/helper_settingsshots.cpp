// Shows the settings window on the X display with a small sample store and saves its start page and each of
// its pages as PNG files, rendered from the window itself:
//     helper_settingsshots <output folder>
// Runs with a temporary HOME, so nothing of the user's own settings is read or changed. scripts/screenshot.sh
// runs it under Xvfb for the pictures in docs/.

#include "descriptor/xml/xmldocument.h"
#include "foundation/database.h"
#include "install/installationmanager.h"
#include "launcherlook.h"
#include "network/networkmanager.h"
#include "ui/widgets/ovrhyperlinkbutton.h"
#include "ui/windows/settings/settingswindow.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

// Absolute output folder taken from the only argument.
QString g_folder;

// Makes the parent folders, then writes. Any open or write failure aborts through qFatal.
void put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Unlike the screenfit helper, the caller supplies the <v:Action> elements, which fill %4. Each
// call also stores url against id and version in http_cache, and the query's result goes
// unchecked.
void sampleProduct(
        const QString &id, const QString &version, const QString &name, const QString &actions, const QString &url)
{
    const QString dir
            = InstallationManager::instance()->dirProductByIdAndVersion(id, QVersionNumber::fromString(version));
    put(dir + QLatin1Char('/') + id + QStringLiteral(".xml"),
            QStringLiteral(
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<v:Vexo "
                    "xmlns:v=\"http://orvena.sk/ep/products/kavlo/vexo/v1.0\"><v:SignedData><v:Information>"
                    "<v:Id>%1</v:Id><v:Version>%2</v:Version><v:Name>%3</v:Name><v:Vendor>Orvena, a.s.</v:Vendor>"
                    "</v:Information><v:Actions>%4</v:Actions></v:SignedData></v:Vexo>\n")
                    .arg(id, version, name, actions)
                    .toUtf8());
    QSqlQuery query(Database::instance()->connection());
    query.prepare(QStringLiteral("INSERT INTO http_cache (url, product_id, product_version) VALUES (?, ?, ?)"));
    query.addBindValue(url);
    query.addBindValue(id);
    query.addBindValue(version);
    query.exec();
}

// Waits 300 ms for pending layout and paint, grabs the window into <folder>/<name>.png, aborts if
// saving fails and prints the path.
void shoot(SettingsWindow &window, const QString &name)
{
    QTest::qWait(300);
    const QString file = QDir(g_folder).filePath(name + QLatin1String(".png"));
    if (!window.grab().save(file))
        qFatal("cannot save %s", qPrintable(file));
    std::printf("written: %s\n", qPrintable(file));
}

void click(SettingsWindow &window, const char *name)
{
    QTest::mouseClick(window.findChild<QPushButton *>(QLatin1String(name)), Qt::LeftButton);
}

} // namespace

int main(int argc, char **argv)
{
    // The argument count is checked before HOME is changed or any Qt object exists, with exit code
    // 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: helper_settingsshots <output folder>\n");
        return 2;
    }
    QTemporaryDir home;
    // The environment is changed before QApplication is constructed, so settings and the database
    // land in the temporary folder.
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");
    QApplication app(argc, argv);
    g_folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    kavlo::test::applyLauncherLook();
    XmlDocument::init();

    // %1 takes the action id and %2 the visible name. Each arg() call makes one <v:Action>
    // element.
    const QString run
            = QStringLiteral("<v:Action><v:Id>%1</v:Id><v:Name>%2</v:Name><v:Path>bin/app</v:Path></v:Action>");
    // The signer appears in two versions, 2.5.1 with two actions and 2.6.0 with one, under the
    // same URL.
    sampleProduct(QStringLiteral("sk.orvena.signer"), QStringLiteral("2.5.1"), QStringLiteral("Podpisovač"),
            run.arg(QStringLiteral("sign"), QStringLiteral("Podpísať"))
                    + run.arg(QStringLiteral("verify"), QStringLiteral("Overiť")),
            QStringLiteral("https://apps.orvena.sk/signer/signer.xml"));
    sampleProduct(QStringLiteral("sk.orvena.signer"), QStringLiteral("2.6.0"), QStringLiteral("Podpisovač"),
            run.arg(QStringLiteral("sign"), QStringLiteral("Podpísať")),
            QStringLiteral("https://apps.orvena.sk/signer/signer.xml"));
    sampleProduct(QStringLiteral("sk.orvena.viewer"), QStringLiteral("1.0"), QStringLiteral("Prehliadač dokumentov"),
            run.arg(QStringLiteral("open"), QStringLiteral("Otvoriť")),
            QStringLiteral("https://portal.example.sk/viewer.xml"));
    // A manual proxy is saved so that the network page has values to show.
    NetworkManager::NetworkSettings proxy;
    proxy.type = NetworkManager::MANUAL;
    proxy.server = QStringLiteral("proxy.example.sk");
    proxy.port = 3128;
    proxy.bypass = QStringLiteral("localhost");
    NetworkManager::instance()->saveSettings(proxy);

    SettingsWindow window;
    window.move(16, 16);
    window.show();
    // The first shot waits until the window is actually exposed on the display.
    if (!QTest::qWaitForWindowExposed(&window))
        qFatal("the settings window was not shown");
    shoot(window, QStringLiteral("settings-start"));

    click(window, "lblProductSettings");
    // The first product row is expanded only when it exists.
    if (auto *toggle = window.findChild<OvrHyperlinkButton *>(QStringLiteral("row_0")))
        emit toggle->linkActivated(QString());
    shoot(window, QStringLiteral("settings-products"));
    QTest::keyClick(&window, Qt::Key_Escape);

    click(window, "lblGeneralSettings");
    // The general page is shot with its advanced section open when the toggle is present.
    if (auto *toggle = window.findChild<OvrHyperlinkButton *>(QStringLiteral("toggleAdvanced")))
        emit toggle->linkActivated(QString());
    shoot(window, QStringLiteral("settings-general"));
    QTest::keyClick(&window, Qt::Key_Escape);

    click(window, "lblNetworkSettings");
    shoot(window, QStringLiteral("settings-network"));
    QTest::keyClick(&window, Qt::Key_Escape);

    // The about page is the last shot, and the window is left open until main returns.
    click(window, "lblAbout");
    shoot(window, QStringLiteral("settings-about"));
    return 0;
}
