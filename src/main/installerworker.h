#pragma once

#include "usermessage.h"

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
    // Moves the finished copy to the installation folder; tests replace it to make the move fail.
    virtual bool moveIntoPlace(QDir &copy, QDir installation);

private:
    void fail(const QString &devMessage, const UserMessage &userMessage);
    bool removeInstallation(const QString &path);
    void restoreAside(const QString &aside);

    bool m_storesLanguage = true;
};
