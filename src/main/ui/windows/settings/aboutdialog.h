#pragma once

#include <QWidget>

class Ui_AboutDialog;
class OvrHyperlinkButton;

// The about page of the settings window: the launcher's name and version and the components of other makers
// it ships, each a link that shows that component's licence text from the bundle's "licenses" folder.
class AboutDialog : public QWidget
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent);
    ~AboutDialog() override;

    void reset();
    // Marks `link` as the chosen component and shows the text of the licence files (`secondFile` may be
    // empty). Files that do not open are left out without a message.
    void updateUi(OvrHyperlinkButton *link, const QString &firstFile, const QString &secondFile);

    // The folder the licence files are read from, beside the executable's folder.
    static QString dirLicenses();

Q_SIGNALS:
    void closed(bool success);

private Q_SLOTS:
    void on_btnCancel_clicked();
    void on_lblProd01_linkActivated(const QString &link);
    void on_lblProd02_linkActivated(const QString &link);
    void on_lblProd03_linkActivated(const QString &link);
    void on_lblProd04_linkActivated(const QString &link);
    void on_lblProd05_linkActivated(const QString &link);
    void on_lblProd06_linkActivated(const QString &link);
    void on_lblProd07_linkActivated(const QString &link);
    void on_lblProd08_linkActivated(const QString &link);
    void on_lblProd09_linkActivated(const QString &link);

private:
    Ui_AboutDialog *ui;
};
