/*
 * Edits and applies the proxy settings that NetworkManager loads and stores. reset() copies the
 * stored settings into the radio buttons and fields. Every radio toggle goes through
 * modeChanged(), which shows the mode's panel, makes the checked button bold, enables save and
 * regrows the window. Saving builds a NetworkSettings from the checked mode; for PAC the script is
 * fetched before the settings are stored, with m_saving set meanwhile for isWorking().
 */
#include "ui/windows/settings/networksettingsdialog.h"

#include "network/networkmanager.h"
#include "ui/dialogs/progressdialog.h"
#include "ui/widgets/fittoscreen.h"
#include "ui/widgets/initfocus.h"
#include "ui_networksettingsdialog.h"

#include <QPointer>
#include <QTimer>

namespace {
// How long a PAC save waits for its script before it shows that it is working.
constexpr int progressDelayMs = 300;
} // namespace

NetworkSettingsDialog::NetworkSettingsDialog(QWidget *parent) : QWidget(parent), ui(new Ui_NetworkSettingsDialog)
{
    ui->setupUi(this);
    reset();
    resizeWindow();
}

NetworkSettingsDialog::~NetworkSettingsDialog()
{
    delete ui;
}

void NetworkSettingsDialog::reset()
{
    const NetworkManager::NetworkSettings settings = NetworkManager::instance()->loadSettings();
    // The panels are set here as well, because checking a radio that is already checked emits no
    // toggled signal.
    switch (settings.type) {
    case NetworkManager::PAC:
        ui->rbProxyPac->setChecked(true);
        ui->pnlProxyPac->show();
        ui->pnlProxyManual->hide();
        break;
    case NetworkManager::MANUAL:
        ui->rbProxyManual->setChecked(true);
        ui->pnlProxyManual->show();
        ui->pnlProxyPac->hide();
        break;
    case NetworkManager::DIRECT:
        ui->rbProxyDirect->setChecked(true);
        ui->pnlProxyManual->hide();
        ui->pnlProxyPac->hide();
        break;
    // Any type other than PAC, MANUAL and DIRECT shows as automatic.
    default:
        ui->rbProxyAtomatic->setChecked(true);
        ui->pnlProxyManual->hide();
        ui->pnlProxyPac->hide();
        break;
    }
    ui->txtProxyServer->setText(settings.server);
    ui->txtProxyPort->setValue(settings.port);
    ui->txtProxyBypass->setText(settings.bypass);
    ui->txtProxyPac->setText(settings.pacUrl);
    // This follows the setters because their change handlers enable the save button.
    clearDirtyFlag();
    initFocus(this);
}

void NetworkSettingsDialog::modeChanged(QRadioButton *radio, QWidget *panel, bool checked)
{
    // Both the button turning off and the one turning on arrive here, so the old mode's panel
    // hides and its label returns to normal weight.
    if (panel)
        panel->setVisible(checked);
    QFont font = radio->font();
    font.setWeight(checked ? QFont::Bold : QFont::Normal);
    radio->setFont(font);
    setDirtyFlag();
    resizeWindow();
}

void NetworkSettingsDialog::on_rbProxyAtomatic_toggled(bool checked)
{
    modeChanged(ui->rbProxyAtomatic, nullptr, checked);
}

void NetworkSettingsDialog::on_rbProxyDirect_toggled(bool checked)
{
    modeChanged(ui->rbProxyDirect, nullptr, checked);
}

void NetworkSettingsDialog::on_rbProxyManual_toggled(bool checked)
{
    modeChanged(ui->rbProxyManual, ui->pnlProxyManual, checked);
}

void NetworkSettingsDialog::on_rbProxyPac_toggled(bool checked)
{
    modeChanged(ui->rbProxyPac, ui->pnlProxyPac, checked);
}

void NetworkSettingsDialog::on_btnSave_clicked()
{
    NetworkManager::NetworkSettings settings;
    // Only the checked mode's fields are copied. With automatic checked, no branch runs and the
    // type keeps its NetworkSettings default.
    if (ui->rbProxyDirect->isChecked()) {
        settings.type = NetworkManager::DIRECT;
    } else if (ui->rbProxyManual->isChecked()) {
        settings.type = NetworkManager::MANUAL;
        settings.server = ui->txtProxyServer->text();
        settings.port = static_cast<quint16>(ui->txtProxyPort->value());
        settings.bypass = ui->txtProxyBypass->text();
    } else if (ui->rbProxyPac->isChecked()) {
        settings.type = NetworkManager::PAC;
        settings.pacUrl = ui->txtProxyPac->text();
    }
    // Any mode but PAC applies at once and closes the page.
    if (settings.type != NetworkManager::PAC) {
        NetworkManager::instance()->applySettings(settings);
        NetworkManager::instance()->saveSettings(settings);
        emit closed(true);
        return;
    }

    // The script is fetched before the settings count, and the event loop runs meanwhile: the page takes no
    // input, and the progress dialog's cancel drops the save. A dropped or superseded save stores nothing and
    // leaves the page open.
    m_saving = true;
    setEnabled(false);
    // The page may be destroyed while applySettings waits; if so, nothing of it is touched after
    // the call.
    QPointer<NetworkSettingsDialog> alive(this);
    // The dialog is a child of the page, so it goes with the page if the page goes first. The
    // timer is bound to the dialog, so it never fires after the dialog is gone.
    auto *progress = new ProgressDialog(this);
    progress->setTitle(tr("Sieťové nastavenia"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setProgress(true, tr("Načítava sa súbor automatickej konfigurácie proxy..."), -1);
    progress->setProgress(false, settings.pacUrl, -1);
    connect(progress, &ProgressDialog::rejected, NetworkManager::instance(), &NetworkManager::cancelApply);
    // A script that is at hand spares the dialog's flash.
    QTimer::singleShot(progressDelayMs, progress, [progress] { progress->setVisible(true); });
    const bool applied = NetworkManager::instance()->applySettings(settings);
    if (!alive)
        return;
    progress->hide();
    progress->deleteLater();
    m_saving = false;
    setEnabled(true);
    // A failed or cancelled fetch stores nothing and keeps the page open with its edits.
    if (!applied) {
        initFocus(this);
        return;
    }
    NetworkManager::instance()->saveSettings(settings);
    emit closed(true);
}

void NetworkSettingsDialog::on_btnCancel_clicked()
{
    emit closed(false);
}

void NetworkSettingsDialog::on_txtProxyServer_textChanged(const QString &)
{
    setDirtyFlag();
}

void NetworkSettingsDialog::on_txtProxyPort_textChanged(const QString &)
{
    setDirtyFlag();
}

void NetworkSettingsDialog::on_txtProxyBypass_textChanged(const QString &)
{
    setDirtyFlag();
}

void NetworkSettingsDialog::on_txtProxyPac_textChanged(const QString &)
{
    setDirtyFlag();
}

void NetworkSettingsDialog::setDirtyFlag()
{
    ui->btnSave->setEnabled(true);
}

void NetworkSettingsDialog::clearDirtyFlag()
{
    ui->btnSave->setEnabled(false);
}

void NetworkSettingsDialog::resizeWindow()
{
    QWidget *top = window();
    // The window grows to fit the layout but never shrinks: 500x300 with a hint of 450x420 becomes
    // 500x420.
    setFixedSizeOnScreen(top, top->size().expandedTo(layout()->sizeHint()));
}
