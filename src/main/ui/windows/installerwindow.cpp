/*
 * Main window that runs an installation or uninstallation on an InstallerWorker living on its own
 * thread, interactively or headless. The window reaches the worker only through queued signals;
 * the worker's signals come back queued to the onWorker slots, which re-emit them as the window's
 * own signals handled by the onCtrl slots. The first page offers the language, a licence checkbox
 * and install or uninstall; showProgressPage switches to the progress page and marks the window
 * running, which blocks closing until onCtrlFinished. Headless runs click Install themselves, exit
 * the application with a status and write failures to standard output.
 */
#include "ui/windows/installerwindow.h"

#include "foundation/languagemanager.h"
#include "foundation/locations.h"
#include "install/installerworker.h"
#include "ui/widgets/defaultbutton.h"
#include "ui_installerwindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QTextStream>
#include <QThread>
#include <cstdio>

namespace {
// Floor of the fixed window size; the layout's hint wins only where it is larger.
constexpr int leastWidth = 790;
constexpr int leastHeight = 568;
const QString licenceUrl = QStringLiteral("https://www.orvena.sk/kavlo2/licencne-podmienky");
const QString beforeInstallingUrl = QStringLiteral("https://www.orvena.sk/kavlo2/pred-instalaciou-kep");

// Escapes the text so characters such as < and & in translations show as written.
QString paragraph(const QString &text)
{
    return QStringLiteral("<p style=\"margin-bottom:15px;\" align=\"justify\">%1</p>").arg(text.toHtmlEscaped());
}

// A label line followed by the URL in angle brackets as its own link; both are escaped.
QString linkItem(const QString &label, const QString &url)
{
    return QStringLiteral(
            "<li style=\"margin-bottom:15px;\">&nbsp;&nbsp;&nbsp;%1<br/><a href=\"%2\">&lt;%2&gt;</a></li>")
            .arg(label.toHtmlEscaped(), url.toHtmlEscaped());
}
} // namespace

InstallerWindow::InstallerWindow(QWidget *parent)
    : QMainWindow(parent), ui(new Ui_InstallerWindow), workerThread(nullptr), worker(nullptr)
{
    ui->setupUi(this);
    ui->stackedWidget->setCurrentWidget(ui->page1);
    ui->btnUninstall->setVisible(true);

    {
        // Filled quietly: the entry chosen below is applied once, not each entry as it arrives.
        const QSignalBlocker quiet(ui->txtLanguage);
        // Each entry stores its QLocale::Language as item data, which chosenLocale reads back.
        ui->txtLanguage->addItem(tr("Slovenčina"), static_cast<int>(QLocale::Slovak));
        ui->txtLanguage->addItem(tr("English"), static_cast<int>(QLocale::English));
        // Any language other than Slovak selects the English entry.
        const bool slovak = LanguageManager::instance()->getLanguage().language() == QLocale::Slovak;
        ui->txtLanguage->setCurrentIndex(slovak ? 0 : 1);
    }
    // Called by hand because the blocker kept the index change from reaching the slot; it applies
    // the language and retranslates.
    on_txtLanguage_currentIndexChanged(ui->txtLanguage->currentIndex());

    ui->textBrowser->document()->setDocumentMargin(0);
    retranslate();
    // Install stays disabled until the licence checkbox is ticked, see on_checkBox_toggled.
    ui->btnInstall->setEnabled(false);

    // Example: a layout hint of 700 by 600 gives a fixed size of 790 by 600.
    setFixedSize(layout()->sizeHint().expandedTo(QSize(leastWidth, leastHeight)));

    connect(this, &InstallerWindow::confirmationRequired, this, &InstallerWindow::onCtrlConfirmationRequired);
    connect(this, &InstallerWindow::finished, this, &InstallerWindow::onCtrlFinished);
    // The percentage is truncated to int on the way, so 99.9 arrives as 99.
    connect(this, &InstallerWindow::progress, this, [this](bool overall, const QString &text, double pct) {
        onCtrlProgress(overall, text, static_cast<int>(pct));
    });

    // Neither object has a parent: the thread is deleted in the destructor and the worker by
    // deleteLater when the thread finishes.
    workerThread = new QThread();
    worker = new InstallerWorker();
    // After the move, the queued request signals run the worker's slots on workerThread, and its
    // signals arrive on this window's thread.
    worker->moveToThread(workerThread);
    connect(workerThread, &QThread::finished, worker, &QObject::deleteLater);
    connect(this, &InstallerWindow::_invokeWorkerStartInstallation, worker, &InstallerWorker::startInstallation,
            Qt::QueuedConnection);
    connect(this, &InstallerWindow::_invokeWorkerStartUninstallation, worker, &InstallerWorker::startUninstallation,
            Qt::QueuedConnection);
    connect(this, &InstallerWindow::_invokeWorkerStartUninstaller, worker, &InstallerWorker::startUninstaller,
            Qt::QueuedConnection);
    connect(this, &InstallerWindow::_invokeWorkerConfirm, worker, &InstallerWorker::confirm, Qt::QueuedConnection);
    connect(worker, &InstallerWorker::confirmationRequired, this, &InstallerWindow::onWorkerConfirmationRequired,
            Qt::QueuedConnection);
    connect(worker, &InstallerWorker::finished, this, &InstallerWindow::onWorkerFinished, Qt::QueuedConnection);
    connect(worker, &InstallerWorker::progress, this, &InstallerWindow::onWorkerProgress, Qt::QueuedConnection);
    workerThread->start(QThread::InheritPriority);
}

InstallerWindow::~InstallerWindow()
{
    delete ui;
    // The worker goes with its thread (deleteLater on finished); a thread left running at the process's
    // end would meet the static destructors.
    workerThread->quit();
    workerThread->wait();
    delete workerThread;
}

void InstallerWindow::setHeadlessMode(bool headless)
{
    headlessMode = headless;
    // Queued like the start requests after it, so the worker knows before it starts. A self-update installs
    // headless: the user's language choice, German or following the system included, stays as it was.
    QMetaObject::invokeMethod(
            worker, [w = worker, headless] { w->setStoresLanguage(!headless); }, Qt::QueuedConnection);
}

void InstallerWindow::install()
{
    // The uninstall button appears only when the installation directory exists.
    ui->btnUninstall->setVisible(QFileInfo::exists(Locations::dirInstallation()));
    // Headless mode skips the checkbox: it enables Install and clicks it, which runs
    // on_btnInstall_clicked at once.
    if (headlessMode) {
        ui->btnInstall->setEnabled(true);
        ui->btnInstall->click();
    } else {
        show();
    }
}

void InstallerWindow::uninstall()
{
    uninstallMode = true;
    // Starts the worker's uninstallation without a locale and shows the window only in interactive
    // mode.
    showProgressPage(tr("Priebeh odinštalácie"));
    emit _invokeWorkerStartUninstallation();
    if (!headlessMode)
        show();
}

void InstallerWindow::retranslate()
{
    // retranslateUi resets only the form's strings; the browser's HTML is rebuilt below with the
    // current translation.
    ui->retranslateUi(this);
    const QString body
            = paragraph(tr("Do vášho počítača bude nainštalovaná aplikácia Kavlo 2, ktorá slúži na vytvorenie spojenia "
                           "a zabezpečenie komunikácie medzi web stránkou internetového prehliadača a komponentami pre "
                           "kvalifikovaný elektronický podpis (KEP), ktoré sú integrované v rámci portálových riešení "
                           "informačných systémov orgánov verejnej moci."))
            + paragraph(tr("Predtým, ako budete pokračovať v inštalácii, preštudujte si prosím podrobne nasledujúce "
                           "informácie:"))
            + QStringLiteral("<ul>") + linkItem(tr("Licenčné podmienky aplikácie Sarvik/XAdES:"), licenceUrl)
            + linkItem(tr("Užitočné informácie pred inštaláciou produktov pre KEP:"), beforeInstallingUrl)
            + QStringLiteral("</ul>");
    ui->textBrowser->setHtml(
            QStringLiteral("<html><body style=\"background-color:#F3F2F1; font-family:'Source Sans 3'; "
                           "font-size:16px;\">%1</body></html>")
                    .arg(body));
}

QLocale InstallerWindow::chosenLocale() const
{
    // Reads the Language stored as item data; a QLocale made from a language alone takes that
    // language's default country.
    return QLocale(static_cast<QLocale::Language>(ui->txtLanguage->currentData().toInt()));
}

void InstallerWindow::showProgressPage(const QString &title)
{
    // Marks a job as running, which makes closeEvent refuse to close the window until
    // onCtrlFinished clears it.
    running = true;
    ui->stackedWidget->setCurrentWidget(ui->page2);
    ui->lblLanguage->hide();
    ui->txtLanguage->hide();
    ui->btnInstall->setDefault(false);
    // Cancel becomes default but stays disabled, so Return does nothing until the job ends:
    // clickDefaultButton skips disabled buttons.
    ui->btnCancel->setDefault(true);
    ui->btnInstall->hide();
    ui->btnUninstall->hide();
    ui->btnCancel->setEnabled(false);
    ui->lblTitle->setText(title);
    ui->lblText->setText(tr("Príprava..."));
}

void InstallerWindow::on_btnCancel_clicked()
{
    close();
}

void InstallerWindow::on_btnInstall_clicked()
{
    uninstallMode = false;
    showProgressPage(tr("Priebeh inštalácie"));
    // Passes the chosen locale to the worker, queued to its thread.
    emit _invokeWorkerStartInstallation(chosenLocale());
}

void InstallerWindow::on_btnUninstall_clicked()
{
    uninstallMode = true;
    showProgressPage(tr("Priebeh odinštalácie"));
    // Goes through startUninstaller with the chosen locale, whereas uninstall() starts the
    // uninstallation itself.
    emit _invokeWorkerStartUninstaller(chosenLocale());
}

void InstallerWindow::on_txtLanguage_currentIndexChanged(int)
{
    // Applies the selected language application-wide, then rebuilds every text of the window.
    LanguageManager::instance()->applyLanguage(chosenLocale());
    retranslate();
}

void InstallerWindow::on_checkBox_toggled(bool checked)
{
    ui->btnInstall->setEnabled(checked);
}

void InstallerWindow::closeEvent(QCloseEvent *event)
{
    if (running) {
        // Ignored while running, so the window stays open during a job.
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void InstallerWindow::keyPressEvent(QKeyEvent *event)
{
    // Return or Enter clicks the visible, enabled default button; any other key, or no such
    // button, goes on to QMainWindow.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && clickDefaultButton(this))
        return;
    QMainWindow::keyPressEvent(event);
}

void InstallerWindow::onCtrlConfirmationRequired()
{ }

void InstallerWindow::onCtrlProgress(bool, QString text, int)
{
    // Only the text is shown; the overall flag and the percentage are ignored.
    ui->lblText->setText(text);
}

void InstallerWindow::onCtrlFinished(bool success, QString devMessage, UserMessage userMessage)
{
    // Ends the running state and re-enables Cancel, the default button, so closing and Return work
    // again.
    running = false;
    ui->btnCancel->setEnabled(true);
    if (success) {
        ui->lblTitle->setText(uninstallMode ? tr("Odinštalácia prebehla úspešne") : tr("Inštalácia prebehla úspešne"));
        ui->lblText->clear();
        // A headless success ends the event loop with status 0.
        if (headlessMode)
            QCoreApplication::exit(0);
        return;
    }

    const QString introduction = uninstallMode
            ? tr("Pri odinštalácii sa vyskytli problémy. Vyriešte ich a spustite odinštaláciu znova.\n\n\nPopis "
                 "chyby:\n")
            : tr("Pri inštalácii sa vyskytli problémy. Vyriešte ich a spustite inštaláciu znova.\n\n\nPopis chyby:\n");
    // The user message is shown unless it is empty; then the developer message takes its place.
    const QString errorText = introduction + (userMessage.isEmpty() ? devMessage : userMessage.toString());
    ui->lblTitle->setText(uninstallMode ? tr("Odinštalácia zlyhala") : tr("Inštalácia zlyhala"));
    ui->lblText->setText(errorText);
    // A headless failure writes both messages to standard output and ends the event loop with
    // status 62.
    if (headlessMode) {
        writeHeadlessResult(errorText, devMessage);
        QCoreApplication::exit(62);
    }
}

// The self-update splits this at the NUL: the text for the user, then the developer message.
void InstallerWindow::writeHeadlessResult(const QString &errorText, const QString &devMessage)
{
    // The stream writes into the C stdout, so that is flushed too, getting every byte out before
    // the application exits.
    QTextStream out(stdout);
    // UTF-8 without a byte order mark, so the output holds only the two texts and their separator.
    out.setEncoding(QStringConverter::Utf8);
    out.setGenerateByteOrderMark(false);
    out << errorText << QChar(u'\0') << devMessage;
    out.flush();
    std::fflush(stdout);
}

void InstallerWindow::onWorkerConfirmationRequired()
{
    // The onWorker slots relay the worker's queued signals through the window's own signals to the
    // onCtrl slots on this thread.
    emit confirmationRequired();
}

void InstallerWindow::onWorkerFinished(bool success, QString devMessage, UserMessage userMessage)
{
    emit finished(success, devMessage, userMessage);
}

void InstallerWindow::onWorkerProgress(bool overall, QString text, int pct)
{
    emit progress(overall, text, pct);
}

void InstallerWindow::startInstallation(QLocale locale)
{
    // These public entry points emit the same queued requests the buttons use, without changing
    // the page.
    emit _invokeWorkerStartInstallation(locale);
}

void InstallerWindow::startUninstallation()
{
    emit _invokeWorkerStartUninstallation();
}

void InstallerWindow::startUninstaller(QLocale locale)
{
    emit _invokeWorkerStartUninstaller(locale);
}

void InstallerWindow::confirm()
{
    emit _invokeWorkerConfirm();
}

void InstallerWindow::interrupt()
{
    // Only sets the thread's interruption flag; whether and when to stop is up to the worker.
    workerThread->requestInterruption();
}

void InstallerWindow::hideInstallButton()
{
    // Hides Install and moves the default to Cancel, as showProgressPage does, without switching
    // the page.
    ui->btnInstall->setDefault(false);
    ui->btnCancel->setDefault(true);
    ui->btnInstall->hide();
}
