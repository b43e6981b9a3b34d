#include "ui/windows/settings/settingswindow.h"

#include "ui/widgets/defaultbutton.h"
#include "ui/widgets/fittoscreen.h"
#include "ui/widgets/initfocus.h"
#include "ui/windows/settings/aboutdialog.h"
#include "ui/windows/settings/generalsettingsdialog.h"
#include "ui/windows/settings/networksettingsdialog.h"
#include "ui/windows/settings/productsettingsdialog.h"
#include "ui_settingswindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

namespace {
// The tile shows its picture as background, lit while the pointer is over it.
QString tileStyleSheet(const QString &baseName)
{
    return QStringLiteral("QPushButton {background-image: url(\":/pixmaps/%1_OFF.svg\");} "
                          "QPushButton:hover {background-image: url(\":/pixmaps/%1_ON.svg\");}")
            .arg(baseName);
}
} // namespace

SettingsWindow::SettingsWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui_SettingsWindow)
{
    ui->setupUi(this);
    // The pages scroll when the window, fixed to their size, would not fit on the screen.
    auto *scroller = new QScrollArea(ui->centralwidget);
    scroller->setObjectName(QStringLiteral("pageScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setFocusPolicy(Qt::NoFocus);
    delete ui->centralwidget->layout()->replaceWidget(ui->stackedWidget, scroller);
    scroller->setWidget(ui->stackedWidget);
    // The scroll area fills its view and the pages with the palette's grey; the pages keep the window's white.
    scroller->viewport()->setAutoFillBackground(false);
    ui->stackedWidget->setAutoFillBackground(false);
    m_scroller = scroller;
    ui->stackedWidget->installEventFilter(this);
    ui->lblProductSettings->setStyleSheet(tileStyleSheet(QStringLiteral("Nastavenia_produktov")));
    ui->lblGeneralSettings->setStyleSheet(tileStyleSheet(QStringLiteral("Vseobecne_nastavenia")));
    ui->lblNetworkSettings->setStyleSheet(tileStyleSheet(QStringLiteral("Sietove_nastavenia")));
    ui->lblAbout->setStyleSheet(tileStyleSheet(QStringLiteral("Informacie_o_aplikacii")));

    m_productSettings = new ProductSettingsDialog(this);
    m_generalSettings = new GeneralSettingsDialog(this);
    m_networkSettings = new NetworkSettingsDialog(this);
    m_about = new AboutDialog(this);
    connect(m_productSettings, &ProductSettingsDialog::closed, this, &SettingsWindow::onDialogClosed);
    connect(m_generalSettings, &GeneralSettingsDialog::closed, this, &SettingsWindow::onDialogClosed);
    connect(m_networkSettings, &NetworkSettingsDialog::closed, this, &SettingsWindow::onDialogClosed);
    connect(m_about, &AboutDialog::closed, this, &SettingsWindow::onDialogClosed);
    ui->stackedWidget->addWidget(m_productSettings);
    ui->stackedWidget->addWidget(m_generalSettings);
    ui->stackedWidget->addWidget(m_networkSettings);
    ui->stackedWidget->addWidget(m_about);
    // Only the current page counts for the scrolled size: a long page must not make every other one scroll.
    QList<QSizePolicy> policies;
    for (int i = 0; i < ui->stackedWidget->count(); ++i)
        policies.append(ui->stackedWidget->widget(i)->sizePolicy());
    const auto onlyCurrentCounts = [this, policies](int current) {
        for (int i = 0; i < ui->stackedWidget->count(); ++i) {
            ui->stackedWidget->widget(i)->setSizePolicy(
                    i == current ? policies.value(i) : QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored));
        }
    };
    onlyCurrentCounts(ui->stackedWidget->currentIndex());
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, this, onlyCurrentCounts);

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
    // The largest page's size, not the scroll area's, which would be smaller.
    QSize hint;
    for (int i = 0; i < ui->stackedWidget->count(); ++i)
        hint = hint.expandedTo(ui->stackedWidget->widget(i)->sizeHint());
    setFixedSizeOnScreen(top, top->size().expandedTo(hint));
}

bool SettingsWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A page taller than the window scrolls so that its buttons stay in view.
    if (watched == ui->stackedWidget && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, &SettingsWindow::keepButtonsInView);
    return QMainWindow::eventFilter(watched, event);
}

void SettingsWindow::keepButtonsInView()
{
    const auto buttons = ui->stackedWidget->currentWidget()->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (button->isDefault() && button->isVisible()) {
            m_scroller->ensureWidgetVisible(button, 0, 0);
            return;
        }
    }
}

void SettingsWindow::keyPressEvent(QKeyEvent *event)
{
    // A page whose work runs stays open: its own dialog cancels the work.
    if (event->key() == Qt::Key_Escape && !workRunning())
        onDialogClosed(false);
    // A page is no dialog: Return and Enter that no control took go to its default button. The start page
    // has none for them, so that a stray Return does not close the window.
    else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            && ui->stackedWidget->currentIndex() != 0)
        clickDefaultButton(ui->stackedWidget->currentWidget());
    // Every key that reaches the window ends here.
    event->accept();
}

void SettingsWindow::closeEvent(QCloseEvent *event)
{
    // The process ends with this window; a worker thread still running would be cut off.
    if (workRunning()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool SettingsWindow::workRunning() const
{
    return m_productSettings->isWorking() || m_generalSettings->isWorking() || m_networkSettings->isWorking();
}

void SettingsWindow::openPage(QWidget *page)
{
    ui->stackedWidget->setCurrentWidget(page);
    QTimer::singleShot(0, this, &SettingsWindow::keepButtonsInView);
    // The second click of a double-click on a tile would land on the page the first one opened.
    page->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    QTimer::singleShot(QApplication::doubleClickInterval(), page,
            [page] { page->setAttribute(Qt::WA_TransparentForMouseEvents, false); });
}

void SettingsWindow::on_lblProductSettings_clicked()
{
    openPage(m_productSettings);
    m_productSettings->reset();
}

void SettingsWindow::on_lblGeneralSettings_clicked()
{
    openPage(m_generalSettings);
    m_generalSettings->reset();
}

void SettingsWindow::on_lblNetworkSettings_clicked()
{
    openPage(m_networkSettings);
    m_networkSettings->reset();
}

void SettingsWindow::on_lblAbout_clicked()
{
    openPage(m_about);
    m_about->reset();
}

void SettingsWindow::on_btnCancel_clicked()
{
    close();
}

void SettingsWindow::onDialogClosed(bool)
{
    ui->stackedWidget->setCurrentIndex(0);
    initFocus(this);
}
