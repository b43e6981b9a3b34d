// Runs the splash window's update check against a repository on a local test server and captures from the X
// display, with ImageMagick's import, what the user sees of it: the offer of a newer version, the box of a
// finished update and the error box of a failed check, one PNG each:
//     helper_updateshots <output folder>
// It runs in a temporary home; the offered version's installer is a stand-in that ends at once.
// scripts/screenshot.sh runs it under Xvfb for the pictures in docs/.

#include "descriptor/xml/xmldocument.h"
#include "foundation/locations.h"
#include "launcherlook.h"
#include "launcherupdate.h"
#include "screencapture.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "ui/dialogs/updateconfirmationdialog.h"
#include "ui/windows/mainwindow.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

QString g_folder;

// Captures each dialog of a check that `names` names (by class) once, as it comes up, then answers it.
class Shooter : public QObject
{
public:
    explicit Shooter(QMap<QString, QString> names) : m_names(std::move(names))
    {
        connect(&m_timer, &QTimer::timeout, this, &Shooter::look);
        m_timer.start(50);
    }

private:
    void look()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || dialog == m_last)
            return;
        m_last = dialog;
        const QString kind = QString::fromLatin1(dialog->metaObject()->className());
        const QString name = m_names.value(kind);
        if (name.isEmpty())
            return;
        kavlo::test::captureWindow(dialog, g_folder, name);
        // The offer is accepted; the boxes are closed.
        const char *button = qobject_cast<UpdateConfirmationDialog *>(dialog) ? "btnUpdateNow" : "btnCancel";
        if (auto *push = dialog->findChild<QPushButton *>(QLatin1String(button)))
            push->click();
        else
            dialog->done(0);
    }

    QMap<QString, QString> m_names;
    QTimer m_timer;
    QPointer<QDialog> m_last;
};

int check(const QString &descriptor, kavlo::test::LauncherUpdate &update, const QMap<QString, QString> &names)
{
    update.writeRepository(Locations::dirConfig(), { descriptor });
    MainWindow window(false, true, nullptr);
    Shooter shooter(names);
    QTimer::singleShot(0, &window, &MainWindow::checkUpdates);
    return QApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    kavlo::test::prepareProcess();
    if (XmlDocument::init().isError())
        qFatal("the XML libraries did not start");
    QApplication app(argc, argv);
    if (argc != 2)
        qFatal("usage: helper_updateshots <output folder>");
    g_folder = QString::fromLocal8Bit(argv[1]);
    kavlo::test::applyLauncherLook();

    kavlo::test::TestHttpServer server(kavlo::test::TestHttpServer::Scheme::Http);
    kavlo::test::LauncherUpdate update(&server);
    update.serveArchiveRunning(QStringLiteral("helper_headlessinstaller"));
    update.serveDescriptor(QStringLiteral("/newer.xml"), QStringLiteral("2.0.1"));

    const int updated = check(QStringLiteral("/newer.xml"), update,
            { { QStringLiteral("UpdateConfirmationDialog"), QStringLiteral("update-offer") },
                    { QStringLiteral("InfoDialog"), QStringLiteral("update-done") } });
    const int failed = check(QStringLiteral("/missing.xml"), update,
            { { QStringLiteral("ErrorDialog"), QStringLiteral("update-failed") } });
    if (updated != 0 || failed != 62)
        qFatal("unexpected results of the checks: %d, %d", updated, failed);
    return 0;
}
