/*
 * Binds the general settings page to the stores it edits. reset() reads the language from
 * LanguageManager, the update schedule from UpdateCheckerManager and the logging switch from
 * whether the log folder exists, and on_btnSave_clicked() writes all three back. Every edit
 * handler only enables the save button, so reset() clears that button last, after its own setters
 * have fired those handlers. The clean-up runs through runPageWork, counted in m_working, and the
 * update check runs in a child MainWindow held in m_updateWindow; isWorking() reads both.
 */
#include "ui/windows/settings/generalsettingsdialog.h"

#include "foundation/fileerror.h"
#include "foundation/interruptedexception.h"
#include "foundation/languagemanager.h"
#include "foundation/locations.h"
#include "foundation/result.h"
#include "install/installationmanager.h"
#include "install/updatecheckermanager.h"
#include "ui/dialogs/errordialog.h"
#include "ui/dialogs/infodialog.h"
#include "ui/dialogs/showmessage.h"
#include "ui/widgets/fittoscreen.h"
#include "ui/widgets/initfocus.h"
#include "ui/windows/mainwindow.h"
#include "ui/windows/settings/pagework.h"
#include "ui_generalsettingsdialog.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

GeneralSettingsDialog::GeneralSettingsDialog(QWidget *parent) : QWidget(parent), ui(new Ui_GeneralSettingsDialog)
{
    ui->setupUi(this);
    ui->txtLanguage->addItem(QStringLiteral("Slovenčina"), QVariant::fromValue(QLocale::Slovak));
    ui->txtLanguage->addItem(QStringLiteral("English"), QVariant::fromValue(QLocale::English));
    ui->pnlAdvanced->hide();
    ui->lblSubTitle->setText(tr("Nastavenie jazyka, kontroly aktualizácií a rozšírené nastavenia"));
    ui->pnlUnix->show();
    ui->pnlWin->hide();
    // The day and time fields keep their room when hidden, so changing the frequency does not
    // shift the rows around them.
    for (QWidget *keepsPlace :
            { static_cast<QWidget *>(ui->txtUpdateDay), static_cast<QWidget *>(ui->txtUpdateTime) }) {
        QSizePolicy policy = keepsPlace->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        keepsPlace->setSizePolicy(policy);
    }
    reset();
    resizeWindow();
}

GeneralSettingsDialog::~GeneralSettingsDialog()
{
    delete ui;
}

void GeneralSettingsDialog::reset()
{
    const QLocale::Language language = LanguageManager::instance()->getLanguage().language();
    // English and Slovak select their own entries, and any other language falls back to Slovak.
    // German is looked up too, but the list has no German entry, so findData gives -1 and no entry
    // is chosen.
    if (language == QLocale::English)
        ui->txtLanguage->setCurrentIndex(ui->txtLanguage->findData(QVariant::fromValue(QLocale::English)));
    else if (language == QLocale::German)
        ui->txtLanguage->setCurrentIndex(ui->txtLanguage->findData(QVariant::fromValue(QLocale::German)));
    else
        ui->txtLanguage->setCurrentIndex(ui->txtLanguage->findData(QVariant::fromValue(QLocale::Slovak)));

    UpdateCheckerManager *schedule = UpdateCheckerManager::instance();
    switch (schedule->getFrequency()) {
    case UpdateCheckerManager::DAILY: ui->txtUpdatePeriodicity->setCurrentIndex(1); break;
    case UpdateCheckerManager::WEEKLY: ui->txtUpdatePeriodicity->setCurrentIndex(2); break;
    case UpdateCheckerManager::MONTHLY: ui->txtUpdatePeriodicity->setCurrentIndex(3); break;
    default: ui->txtUpdatePeriodicity->setCurrentIndex(0); break;
    }
    // Stored day numbers start at 1 and list indices at 0: a stored day 3 selects index 2, and
    // save adds the 1 back.
    ui->txtUpdateDay->setCurrentIndex(schedule->getDayOfWeek() - 1);
    ui->txtUpdateTime->setTime(schedule->getTime());
    // The visibility must follow the frequency even when the index stayed.
    on_txtUpdatePeriodicity_currentIndexChanged(ui->txtUpdatePeriodicity->currentIndex());

    const bool logging = QDir(Locations::dirLog()).exists();
    ui->cbCreateLog->setChecked(logging);
    ui->btnOpenLogs->setEnabled(logging);

    // This comes last because every setter above fires a change handler that enables the save
    // button.
    clearDirtyFlag();
    initFocus(this);
}

void GeneralSettingsDialog::setDirtyFlag()
{
    ui->btnSave->setEnabled(true);
}

void GeneralSettingsDialog::clearDirtyFlag()
{
    ui->btnSave->setEnabled(false);
}

void GeneralSettingsDialog::resizeWindow()
{
    QWidget *top = window();
    // There is nothing to size until the page sits in a window of its own.
    if (!top || top == this)
        return;
    // The first visible size is kept as a floor. With 600x400 kept and a layout hint of 550x500,
    // the window is fixed at 600x500; hiding the advanced panel again returns it to 600x400.
    if (top->isVisible() && (m_windowSize.width() < 0 || m_windowSize.height() < 0))
        m_windowSize = top->size();
    setFixedSizeOnScreen(top, m_windowSize.expandedTo(layout()->sizeHint()));
}

void GeneralSettingsDialog::on_btnSave_clicked()
{
    // No entry chosen (a language the list does not offer is current): the stored language stays as it is.
    if (ui->txtLanguage->currentIndex() >= 0) {
        const auto language = ui->txtLanguage->currentData().value<QLocale::Language>();
        // The notice appears only when the chosen language differs from the one this process runs
        // in, but the new name is stored either way.
        if (language != QLocale().language())
            showInfoMessage(tr("Všeobecné nastavenia"),
                    UserMessage(tr("Zmena jazyka sa prejaví pri ďalšom spustení aplikácie."), QString()), UserMessage(),
                    QString(), window());
        LanguageManager::instance()->setLanguage(QLocale(language).name());
    }

    const int index = ui->txtUpdatePeriodicity->currentIndex();
    // The cast relies on DAILY, WEEKLY and MONTHLY having the values 1, 2 and 3, the indices
    // reset() gives them. Index 0 or -1 stores NEVER.
    const auto frequency = index >= 1 && index <= 3 ? static_cast<UpdateCheckerManager::Frequency>(index)
                                                    : UpdateCheckerManager::NEVER;
    UpdateCheckerManager::instance()->applyChanges(
            frequency, ui->txtUpdateDay->currentIndex() + 1, ui->txtUpdateTime->time());

    // Logging is written last, and its failure box does not stop the page from closing as saved.
    saveLogging();
    emit closed(true);
}

void GeneralSettingsDialog::saveLogging()
{
    QDir folder(Locations::dirLog());
    const QString path = folder.absolutePath();
    QString text;
    Result<> error;
    // The log folder itself is the switch: off removes it and on creates it.
    if (!ui->cbCreateLog->isChecked()) {
        folder.removeRecursively();
        // Removal counts as done once the folder is gone, whatever removeRecursively returned.
        if (!QDir(path).exists())
            return;
        // The OS error is read here, right after the failed step.
        error = failure(LOC, FileError::fromOsNow(path, QString(), UserMessage()));
        text = tr("Nepodarilo sa vypnúť zaznamenávanie udalostí.");
    } else {
        // mkpath also succeeds when the folder already exists.
        if (QDir().mkpath(path))
            return;
        error = failure(LOC, FileError::fromOsNow(path, QString(), UserMessage()));
        text = tr("Nepodarilo sa zapnúť zaznamenávanie udalostí.");
    }
    ErrorDialog box(tr("Všeobecné nastavenia"), text, window());
    box.setDevMsg(error.trace());
    box.exec();
}

void GeneralSettingsDialog::on_btnCancel_clicked()
{
    emit closed(false);
}

void GeneralSettingsDialog::on_btnUpdateCheck_clicked()
{
    // One check at a time: a second click (a double-click) while one runs starts nothing.
    if (isCheckingUpdates())
        return;
    // The check runs in this process, in a splash window of its own behind its modal waiting dialog, with its
    // offer and messages; its end does not end the process. Earlier windows stay: the download service may
    // have bound its credential prompts to one of them.
    m_updateWindow = new MainWindow(false, false, this);
    m_updateWindow->checkUpdates();
}

bool GeneralSettingsDialog::isCheckingUpdates() const
{
    // The pointer empties when the check's window is destroyed, so a deleted check no longer
    // counts as running.
    return m_updateWindow && m_updateWindow->isChecking();
}

void GeneralSettingsDialog::on_txtUpdatePeriodicity_currentIndexChanged(int index)
{
    // The page is marked dirty before the range check, so even an index outside 0..3 enables
    // saving.
    setDirtyFlag();
    if (index < 0 || index > 3)
        return;
    // Index 0 hides both the time and the day, 1 shows the time, and 2 and 3 show the day as well.
    const bool time = index >= 1;
    const bool day = index >= 2;
    ui->lblUpdateTime->setVisible(time);
    ui->txtUpdateTime->setVisible(time);
    ui->lblUpdateDay->setVisible(day);
    ui->txtUpdateDay->setVisible(day);
}

void GeneralSettingsDialog::on_toggleAdvanced_linkActivated(const QString &)
{
    // This toggles the panel, then resizeWindow grows the window to fit or returns it to its kept
    // size.
    ui->pnlAdvanced->setVisible(ui->pnlAdvanced->isHidden());
    resizeWindow();
}

void GeneralSettingsDialog::on_txtUpdateTime_userTimeChanged(const QTime &)
{
    setDirtyFlag();
}

void GeneralSettingsDialog::on_txtUpdateDay_currentIndexChanged(int)
{
    setDirtyFlag();
}

void GeneralSettingsDialog::on_txtLanguage_currentIndexChanged(int)
{
    setDirtyFlag();
}

void GeneralSettingsDialog::on_cbCreateLog_stateChanged(int)
{
    setDirtyFlag();
}

void GeneralSettingsDialog::on_btnOpenLogs_clicked()
{
    const QDir folder(Locations::dirLog());
    // The button's enabled state dates from the last reset, so the folder is checked again before
    // it is opened.
    if (folder.exists())
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder.absolutePath()));
}

void GeneralSettingsDialog::on_btnClean_clicked()
{
    // This runs on the worker thread and reports only through finished(), never touching the page.
    const auto work = [](LambdaWorker *worker, QVariant) {
        const ProgressCallback &progress = worker->progressCallback();
        progress(true, tr("Prebieha odstraňovanie nepotrebných súborov..."), 0);
        QVariant result;
        try {
            result = InstallationManager::instance()->cleanAll(progress);
        } catch (const InterruptedException &) {
            // Cancelled: no value, and no box.
        }
        // An invalid value tells done that the work was cancelled.
        emit worker->finished(result);
    };
    const auto done = [this](QVariant result) {
        if (!result.isValid())
            return;
        const QString title = tr("Odstraňovanie nepotrebných súborov");
        if (result.toBool()) {
            InfoDialog box(title, UserMessage(tr("Odstránenie nepotrebných súborov prebehlo úspešne."), QString()),
                    UserMessage(), QString(), window());
            box.exec();
        } else {
            ErrorDialog box(title, tr("Jeden alebo viac súborov nebolo možné odstrániť."), window());
            box.setAdvice(tr("Skúste operáciu vykonať neskôr."));
            box.exec();
        }
    };
    // m_working keeps isWorking() true until done has returned.
    runPageWork(this, tr("Odstraňovanie nepotrebných súborov"), work, QVariant(), done, m_working);
}
