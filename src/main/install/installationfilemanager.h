#pragma once

#include <QObject>
#include <QString>

// The installation record installation.xml: where the installed launcher is and which version it is.
// velto2Nm reads its Path to find the launcher it starts.
class InstallationFileManager : public QObject
{
    Q_OBJECT

public:
    explicit InstallationFileManager(QObject *parent = nullptr);

    // Writes the record of the running launcher. The document goes to a private temporary file in the
    // same folder that then replaces the old record in one step, so a reader never sees half a record
    // and a failed write keeps the old one. True when the record lies in place.
    bool install(bool system);
    // Deletes the record; a missing record is no error. Always true.
    bool uninstall(bool system);
    // True when the record names the running launcher and its version.
    bool check(bool system);

private:
    QString m_namespace;
};
