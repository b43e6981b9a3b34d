#pragma once

#include <QObject>
#include <QString>

// Holder of the launcher's proxy configuration. The configuration lives in network.xml, shared with the
// maker's other programs; saving never applies and applying never saves: callers do both.
class NetworkManager : public QObject
{
    Q_OBJECT

public:
    // The proxy mode; network.xml stores the names as words.
    enum ProxyType { AUTO = 0, DIRECT = 1, MANUAL = 2, PAC = 3 };

    // One proxy configuration. It holds the proxy password in clear: never log, show or print one.
    class NetworkSettings
    {
    public:
        int type = AUTO;
        QString server;
        quint16 port = 0;
        // Host names that bypass the manual proxy, as typed: separated by white space or ";".
        QString bypass;
        QString pacUrl;
        QString username;
        QString password;
    };

    explicit NetworkManager(QObject *parent = nullptr);

    // The process-wide manager, created on first use and never destroyed.
    static NetworkManager *instance();

    // The settings last applied.
    NetworkSettings getSettings() const;

    // The settings stored in network.xml, or the defaults; failures are only logged.
    static NetworkSettings loadSettings();

    // Writes the settings into network.xml, keeping the file's other content; failures are only logged.
    // The file is replaced atomically and readable by its owner only.
    void saveSettings(NetworkSettings settings);

    // Makes `settings` the current ones and installs a proxy factory built from them. For PAC the script is
    // fetched first while the event loop runs; a later call or cancelApply() meanwhile drops this one, which
    // then returns false and leaves the current settings and factory as they are.
    bool applySettings(NetworkSettings settings);
    void applySettingsFromConfig();

    // Drops the apply that waits for a PAC script, if any, and ends its fetch.
    void cancelApply();

Q_SIGNALS:
    // The waiting apply was dropped: its script fetch ends at once.
    void applyCancelled();

private:
    NetworkSettings m_settings;
    quint64 m_applyTicket = 0;
};
