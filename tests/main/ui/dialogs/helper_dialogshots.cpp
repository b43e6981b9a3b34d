// Shows each dialog of the launcher on the X display and captures it from the screen with ImageMagick's
// import, one PNG a dialog:
//     helper_dialogshots <output folder>
// scripts/screenshot.sh runs it under Xvfb for the pictures in docs/.

#include "foundation/logger.h"
#include "launcherlook.h"
#include "screencapture.h"
#include "ui/dialogs/cancelconfirmationdialog.h"
#include "ui/dialogs/credentialsdialog.h"
#include "ui/dialogs/errordialog.h"
#include "ui/dialogs/infodialog.h"
#include "ui/dialogs/launchconfirmationdialog.h"
#include "ui/dialogs/logsdialog.h"
#include "ui/dialogs/productdetaildialog.h"
#include "ui/dialogs/progressdialog.h"
#include "ui/dialogs/updateconfirmationdialog.h"
#include "ui/dialogs/waitingdialog.h"
#include "ui/widgets/ovrhyperlinkbutton.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace {

// Output folder from the command line, set in main before the first capture; every PNG goes there.
QString g_folder;

void capture(QWidget *window, const QString &name)
{
    kavlo::test::captureWindow(window, g_folder, name);
}

// Runs the dialog as its callers do, with exec(), and captures it once it is up.
void shoot(QDialog &dialog, const QString &name)
{
    // A zero-delay timer fires only once exec() has started its event loop, so the dialog is up
    // when captured; done(0) then ends exec(). Because the timer's context object is the dialog,
    // the call is dropped if the dialog is gone.
    QTimer::singleShot(0, &dialog, [&dialog, name] {
        capture(&dialog, name);
        dialog.done(0);
    });
    // Blocks until the timer's done(0), so the captured reference to the dialog stays valid for
    // the whole lambda.
    dialog.exec();
}

// Passes a message straight to Logger::messageHandler with a fixed sample context, as if it had
// been logged from the given function.
void logSample(const char *function, const QString &text, QtMsgType type = QtInfoMsg)
{
    const QMessageLogContext context("launchcontrollerworker.cpp", 214, function, "default");
    Logger::messageHandler(type, context, text);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Checked after QApplication is built, because QApplication takes argc by reference and
    // removes the options it recognises, such as -platform, so those do not count as extra
    // arguments.
    if (argc != 2)
        qFatal("usage: helper_dialogshots <output folder>");
    g_folder = QString::fromLocal8Bit(argv[1]);
    // Applied before any dialog is built, so every picture shares the same look.
    kavlo::test::applyLauncherLook();

    // Sample lines go through the logger before the log dialog is built further down; the third
    // one is logged as a warning.
    logSample("void LaunchControllerWorker::launch()", QStringLiteral("Launch of 1 URI requested"));
    logSample("Result<PVexoFile> VexoManager::getOnlineVexoFile(const QUrl&)",
            QStringLiteral("GET https://produkty.example.sk/podpisovac/podpisovac.xml"));
    logSample("Result<PVexoFile> VexoManager::getOnlineVexoFile(const QUrl&)",
            QStringLiteral("Download failed: Host produkty.example.sk not found"), QtWarningMsg);

    {
        // Each dialog lives in its own block, so it is destroyed before the next one comes up.
        ErrorDialog box(QStringLiteral("Aktualizácia aplikácie"), QStringLiteral("Aktualizácia aplikácie zlyhala."),
                QStringLiteral("Skontrolovať znova"), nullptr);
        box.setInfo(QStringLiteral("Server produkty.example.sk nie je dostupný."));
        box.setAdvice(QStringLiteral("Skontrolujte pripojenie k sieti."));
        box.setFooter(QStringLiteral("Podrobnosti nájdete v denníku."));
        shoot(box, QStringLiteral("dialog-error"));
    }
    {
        InfoDialog box(QStringLiteral("Odstraňovanie nepotrebných súborov"),
                UserMessage(QStringLiteral("Nepotrebné súbory boli odstránené."), QString()),
                UserMessage(QStringLiteral("Niektoré verzie sa práve používajú a zostali zachované."), QString()),
                QStringLiteral("2 versions in use"), nullptr);
        shoot(box, QStringLiteral("dialog-info"));
    }
    {
        LogsDialog box(nullptr);
        shoot(box, QStringLiteral("dialog-log"));
    }
    {
        // Not run with exec(): it is captured directly after show() and disappears when the block
        // ends and it is destroyed.
        ProgressDialog box;
        box.setTitle(QStringLiteral("Spustenie aplikácie"));
        box.setProgress(true, QStringLiteral("Inštalácia produktu Podpisovač..."), 45);
        box.setProgress(false, QStringLiteral("Sťahovanie podpisovac-2.3.zip"), 70);
        box.show();
        capture(&box, QStringLiteral("dialog-progress"));
    }
    {
        CancelConfirmationDialog box(QStringLiteral("Aktualizácia aplikácie Kavlo 2"),
                QStringLiteral("Chcete naozaj prerušiť aktualizáciu produktu Kavlo 2?"), nullptr);
        shoot(box, QStringLiteral("dialog-cancel"));
    }
    {
        WaitingDialog box(nullptr);
        // Same pattern as shoot, but the dialog is ended with accept() instead of done(0).
        QTimer::singleShot(0, &box, [&box] {
            capture(&box, QStringLiteral("dialog-waiting"));
            box.accept();
        });
        box.exec();
    }
    {
        CredentialsDialog box(QStringLiteral("proxy.firma.sk:3128"), QStringLiteral("Firemná sieť"), true,
                QStringLiteral("jan.novak"), nullptr);
        shoot(box, QStringLiteral("dialog-credentials"));
    }
    {
        using Product = LaunchController::ProductInfo;
        // Release notes with markup and a link, given only to the recommended product.
        const QString notes
                = QStringLiteral("<p>Verzia 2.3 podpisuje aj dokumenty vo formáte <b>ASiC-E</b>. <a "
                                 "href=\"https://produkty.example.sk/podpisovac/novinky.html\">Čo je nové</a></p>");
        const Product signer(QStringLiteral("sk.example.podpisovac"), QStringLiteral("Podpisovač"),
                QStringLiteral("Príklad s.r.o."), QVersionNumber(2, 3, 0),
                QUrl(QStringLiteral("https://produkty.example.sk/podpisovac/podpisovac.xml")), false, QUrl(), notes);
        const Product library(QStringLiteral("sk.example.kniznica"), QStringLiteral("Knižnica podpisov"),
                QStringLiteral("Príklad s.r.o."), QVersionNumber(1, 4, 2),
                QUrl(QStringLiteral("https://produkty.example.sk/kniznica/kniznica.xml")), false, QUrl(), QString());
        const Product older(QStringLiteral("sk.example.podpisovac"), QStringLiteral("Podpisovač"),
                QStringLiteral("Príklad s.r.o."), QVersionNumber(2, 2, 0),
                QUrl(QStringLiteral("https://produkty.example.sk/podpisovac/2.2/podpisovac.xml")), false, QUrl(),
                QString());
        // Two choices for the same application: index 0 is the newer 2.3 set that can be
        // installed, and index 1 is the installed 2.2 set that is also available offline.
        LaunchController::LaunchInfo recommended;
        recommended.setLaunchIndex(0);
        recommended.setName(QStringLiteral("Podpisovač"));
        recommended.setUrl(signer.location());
        recommended.setProducts({ signer, library });
        recommended.setInstallationAvailable(true);
        LaunchController::LaunchInfo installed;
        installed.setLaunchIndex(1);
        installed.setName(QStringLiteral("Podpisovač"));
        installed.setUrl(older.location());
        installed.setProducts({ older, library });
        installed.setInstalled(true);
        installed.setOfflineAvailable(true);
        LaunchConfirmationDialog offer({ recommended, installed }, nullptr);
        shoot(offer, QStringLiteral("launch-offer"));

        // A second, fresh dialog, so that the first picture shows the untouched offer and this one
        // the expanded details.
        LaunchConfirmationDialog details({ recommended, installed }, nullptr);
        QTimer::singleShot(0, &details, [&details] {
            // Emitting linkActivated does what a click on the link does, so the details are open
            // before the capture.
            Q_EMIT details.findChild<OvrHyperlinkButton *>(QStringLiteral("toggleDetails"))->linkActivated(QString());
            capture(&details, QStringLiteral("launch-offer-details"));
            details.done(0);
        });
        details.exec();

        ProductDetailDialog detail(signer.productName(), signer.location(), nullptr);
        shoot(detail, QStringLiteral("dialog-product-detail"));

        // A four-part version with a separate release-notes URL, for the update offer.
        const Product update(QStringLiteral("sk.orvena.kavlo2"), QStringLiteral("Kavlo 2"), QStringLiteral("Orvena"),
                QVersionNumber({ 2, 0, 1, 0 }),
                QUrl(QStringLiteral("https://aktualizacie.example.sk/kavlo2/kavlo2.xml")), false,
                QUrl(QStringLiteral("https://aktualizacie.example.sk/kavlo2/poznamky.html")), QString());
        UpdateConfirmationDialog updateOffer(update, nullptr);
        shoot(updateOffer, QStringLiteral("dialog-update"));
    }
    {
        // The progress of a launch as the splash window shows it while a product is installed.
        ProgressDialog box;
        box.setTitle(QStringLiteral("Spustenie aplikácie"));
        box.setProgress(true, QStringLiteral("Prebieha inštalácia produktu Podpisovač..."), 40);
        box.setProgress(false,
                QStringLiteral("Sťahovanie archívu \"https://produkty.example.sk/podpisovac/podpisovac-2.3.zip\"."),
                62);
        // Captured right after show(), like the first progress picture.
        box.show();
        capture(&box, QStringLiteral("launch-progress"));
    }
    // Every dialog has already closed itself through done() or accept(), so no further event loop
    // is needed.
    return 0;
}
