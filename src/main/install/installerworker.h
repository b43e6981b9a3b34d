#pragma once

#include "foundation/result.h"
#include "foundation/usermessage.h"

#include <QDir>
#include <QLocale>
#include <QObject>
#include <QString>

// Installs and uninstalls the launcher's own bundle in the user's Applications folder. Runs on a thread of
// the installer window; every start slot ends with exactly one `finished`.
class InstallerWorker : public QObject
{
    Q_OBJECT

public:
    InstallerWorker();

    bool osRegister();
    bool osUnregister();

    // Whether an installation stores its locale as the interface language (true unless told otherwise). Call
    // on the worker's thread.
    void setStoresLanguage(bool stores);

signals:
    void confirmationRequired();
    void finished(bool success, QString devMessage, UserMessage userMessage);
    void progress(bool overall, QString text, int pct);

public slots:
    void startInstallation(QLocale locale);
    void startUninstallation();
    void startUninstaller(QLocale locale);
    void confirm();

protected:
    // Puts the finished copy at the installation folder. What was there is swapped with the copy in one step
    // and then lies at `previous` (the copy's path); where the file system cannot swap, it is renamed aside
    // first. `previous` is empty when nothing was there. False when nothing was changed; tests replace it to
    // make the move fail.
    virtual bool moveIntoPlace(QDir &copy, QDir installation, QString *previous);
    // Swaps two entries in one step (renameat2 with RENAME_EXCHANGE); false with errno set when refused.
    // Tests replace it to play a file system that cannot swap.
    virtual bool exchange(const QString &first, const QString &second);

private:
    void fail(const QString &devMessage, const UserMessage &userMessage);
    bool removeInstallation(const QString &path);
    // Copies the source bundle into `copy` (an empty folder) and gives it the source's mode last.
    Result<> copyBundle(const QString &source, const QString &copy);
    // Leftover copies and replaced installations of killed runs: one that is complete is put back when no
    // installation is there, the others are removed. Folders not known to be ours stay.
    void recoverLeftovers(const QString &installation);
    void restorePrevious(const QString &previous);

    bool m_storesLanguage = true;
};
