/*
 * Runs the main settings window. Its stacked widget starts on the page from the ui file, which
 * holds four tiles. Clicking a tile shows that tile's dialog page and resets it, and a dialog's
 * closed signal or Escape returns to page 0. Closing is refused while the product or general
 * settings dialog reports running work.
 */
#include "settingswindow.h"

#include "aboutdialog.h"
#include "generalsettingsdialog.h"
#include "initfocus.h"
#include "networksettingsdialog.h"
#include "productsettingsdialog.h"
#include "ui_settingswindow.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace {
// The tile shows its picture as background, lit while the pointer is over it.
QString tileStyleSheet(const QString &baseName)
{
    // Both %1 markers take the same base name: "X" gives the resource pictures X_OFF.svg and
    // X_ON.svg.
    return QStringLiteral("QPushButton {background-image: url(\":/pixmaps/%1_OFF.svg\");} "
                          "QPushButton:hover {background-image: url(\":/pixmaps/%1_ON.svg\");}")
            .arg(baseName);
}
} // namespace

SettingsWindow::SettingsWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui_SettingsWindow)
{
    // setupUi must come first, because every widget under ui that is used below is created there.
    ui->setupUi(this);
    ui->lblProductSettings->setStyleSheet(tileStyleSheet(QStringLiteral("Nastavenia_produktov")));
    ui->lblGeneralSettings->setStyleSheet(tileStyleSheet(QStringLiteral("Vseobecne_nastavenia")));
    ui->lblNetworkSettings->setStyleSheet(tileStyleSheet(QStringLiteral("Sietove_nastavenia")));
    ui->lblAbout->setStyleSheet(tileStyleSheet(QStringLiteral("Informacie_o_aplikacii")));

    // Parenting to the window lets Qt delete the dialogs with it; only ui is deleted by hand.
    m_productSettings = new ProductSettingsDialog(this);
    m_generalSettings = new GeneralSettingsDialog(this);
    m_networkSettings = new NetworkSettingsDialog(this);
    m_about = new AboutDialog(this);
    connect(m_productSettings, &ProductSettingsDialog::closed, this, &SettingsWindow::onDialogClosed);
    connect(m_generalSettings, &GeneralSettingsDialog::closed, this, &SettingsWindow::onDialogClosed);
    connect(m_networkSettings, &NetworkSettingsDialog::closed, this, &SettingsWindow::onDialogClosed);
    connect(m_about, &AboutDialog::closed, this, &SettingsWindow::onDialogClosed);
    // The dialogs are appended after the ui file's page, so index 0, which onDialogClosed shows,
    // stays the tiles page.
    ui->stackedWidget->addWidget(m_productSettings);
    ui->stackedWidget->addWidget(m_generalSettings);
    ui->stackedWidget->addWidget(m_networkSettings);
    ui->stackedWidget->addWidget(m_about);

    // Sizing happens after all pages are added, so the layout's hint covers them.
    resizeWindow();
    initFocus(this);
}

SettingsWindow::~SettingsWindow()
{
    delete ui;
}

void SettingsWindow::resizeWindow()
{
    QWidget *top = window();
    const QSize hint = layout()->sizeHint();
    // expandedTo only grows the window: a size of 600x400 with a hint of 700x350 gives a fixed
    // 700x400.
    top->setFixedSize(top->size().expandedTo(hint));
}

void SettingsWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape goes back to the tiles page rather than closing the window.
    if (event->key() == Qt::Key_Escape)
        onDialogClosed(false);
    // Every key that reaches the window ends here.
    event->accept();
}

void SettingsWindow::closeEvent(QCloseEvent *event)
{
    // The process ends with this window; a worker thread still running would be cut off.
    if (workRunning()) {
        // The close is dropped without any message; the window simply stays open.
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool SettingsWindow::workRunning() const
{
    // Only these two dialogs are asked; the network and about pages are not checked.
    return m_productSettings->isWorking() || m_generalSettings->isWorking();
}

void SettingsWindow::on_lblProductSettings_clicked()
{
    ui->stackedWidget->setCurrentWidget(m_productSettings);
    // Each tile switches the page first and then resets that dialog, and it does so on every
    // click, even when the page is already shown.
    m_productSettings->reset();
}

void SettingsWindow::on_lblGeneralSettings_clicked()
{
    ui->stackedWidget->setCurrentWidget(m_generalSettings);
    m_generalSettings->reset();
}

void SettingsWindow::on_lblNetworkSettings_clicked()
{
    ui->stackedWidget->setCurrentWidget(m_networkSettings);
    m_networkSettings->reset();
}

void SettingsWindow::on_lblAbout_clicked()
{
    ui->stackedWidget->setCurrentWidget(m_about);
    m_about->reset();
}

void SettingsWindow::on_btnCancel_clicked()
{
    // close() goes through closeEvent, so the running-work check applies to this button too.
    close();
}

void SettingsWindow::onDialogClosed(bool)
{
    // The flag from the dialog is ignored; focus is set again for the tiles page.
    ui->stackedWidget->setCurrentIndex(0);
    initFocus(this);
}
