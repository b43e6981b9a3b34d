/*
 * Shows the version and nine links, each of which loads one or two licence files from the folder
 * that dirLicenses() gives into a plain-text box. The link that was chosen takes its own colour
 * and all the others are reset. The constructor opens on the first link's licence and then fixes
 * the top-level window's size. Cancel only emits closed(false), and reset() only sets the initial
 * focus.
 */
#include "ui/windows/settings/aboutdialog.h"

#include "foundation/locations.h"
#include "ui/widgets/fittoscreen.h"
#include "ui/widgets/initfocus.h"
#include "ui/widgets/ovrhyperlinkbutton.h"
#include "ui_aboutdialog.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {
// Colour of every link that is not chosen; chosenColor marks the one whose licence is shown.
const QColor linkColor(0, 101, 179, 255);
const QColor chosenColor(76, 44, 146, 255);

// The whole text of a licence file; null when it does not open.
QString licenceText(const QString &fileName)
{
    QFile file(AboutDialog::dirLicenses() + fileName);
    // An empty name is refused before the open and gives the same null result as a failed open,
    // which updateUi() reads as no second file.
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream stream(&file);
    return stream.readAll();
}
} // namespace

AboutDialog::AboutDialog(QWidget *parent) : QWidget(parent), ui(new Ui_AboutDialog)
{
    ui->setupUi(this);
    // The build's version string is appended to the label's text from the form.
    ui->lblVersion->setText(ui->lblVersion->text() + QLatin1Char(' ') + QStringLiteral(KAVLO_VERSION));
    // Opens on the first licence, as if its link had been chosen.
    on_lblProd01_linkActivated(QString());
    QWidget *top = window();
    // The top-level window, not this widget, gets the fixed size, at least as large as this
    // layout's hint.
    setFixedSizeOnScreen(top, top->size().expandedTo(layout()->sizeHint()));
}

AboutDialog::~AboutDialog()
{
    delete ui;
}

QString AboutDialog::dirLicenses()
{
    // Resolved from the application directory one level up into Resources/licenses; the trailing
    // slash lets licenceText() append a bare file name.
    return QDir(Locations::dirApp()).absoluteFilePath(QStringLiteral("../Resources/licenses")) + QLatin1Char('/');
}

void AboutDialog::reset()
{
    initFocus(this);
}

void AboutDialog::updateUi(OvrHyperlinkButton *link, const QString &firstFile, const QString &secondFile)
{
    // All nine links are reset first, so only the chosen one keeps the chosen colour.
    for (OvrHyperlinkButton *each : { ui->lblProd01, ui->lblProd02, ui->lblProd03, ui->lblProd04, ui->lblProd05,
                 ui->lblProd06, ui->lblProd07, ui->lblProd08, ui->lblProd09 })
        each->setLinkColor(linkColor);
    link->setLinkColor(chosenColor);

    QString text = licenceText(firstFile);
    const QString second = licenceText(secondFile);
    // Only a second file that opened is joined, after a line break.
    if (!second.isNull())
        text += QLatin1Char('\n') + second;
    // Licence files are plain text; some hold "<" and "&", which rich-text detection would swallow.
    ui->txtLicense->setPlainText(text);
}

void AboutDialog::on_btnCancel_clicked()
{
    // Only reports the close with false; the widget does not hide itself.
    emit closed(false);
}

void AboutDialog::on_lblProd01_linkActivated(const QString &)
{
    updateUi(ui->lblProd01, QStringLiteral("Apache XML Security for Cpp_license.txt"), QString());
}

void AboutDialog::on_lblProd02_linkActivated(const QString &)
{
    updateUi(ui->lblProd02, QStringLiteral("libzip_license.txt"), QString());
}

void AboutDialog::on_lblProd03_linkActivated(const QString &)
{
    updateUi(ui->lblProd03, QStringLiteral("OpenSSL_license.txt"), QString());
}

void AboutDialog::on_lblProd04_linkActivated(const QString &)
{
    updateUi(ui->lblProd04, QStringLiteral("pacparser_license.txt"), QString());
}

void AboutDialog::on_lblProd05_linkActivated(const QString &)
{
    updateUi(ui->lblProd05, QStringLiteral("Qt_LICENSE.txt"), QStringLiteral("Qt_ThirdPartySoftware_Listing.txt"));
}

void AboutDialog::on_lblProd06_linkActivated(const QString &)
{
    updateUi(ui->lblProd06, QStringLiteral("SQLite_license.txt"), QString());
}

void AboutDialog::on_lblProd07_linkActivated(const QString &)
{
    updateUi(ui->lblProd07, QStringLiteral("xcb_license.txt"), QString());
}

void AboutDialog::on_lblProd08_linkActivated(const QString &)
{
    updateUi(ui->lblProd08, QStringLiteral("Xerces-Cpp_license.txt"), QString());
}

void AboutDialog::on_lblProd09_linkActivated(const QString &)
{
    updateUi(ui->lblProd09, QStringLiteral("zlib_license.txt"), QString());
}
