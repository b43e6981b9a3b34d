#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// The loopback side of the road test's browser extension: the extension's service worker asks for
// its next step (GET /next, held open until there is one) and posts each step's result (POST /result).
// Runs on the test's thread; run() spins the event loop while it waits.
class BrowserControl : public QObject
{
    Q_OBJECT

public:
    explicit BrowserControl(QObject *parent = nullptr);
    ~BrowserControl() override;

    bool isListening() const { return m_server.isListening(); }
    QUrl url() const;

    // Waits until the extension has asked for a step, i.e. its service worker runs.
    bool waitForWorker(int timeoutMs);
    // Hands out one step and returns its result; an empty object when none came within timeoutMs.
    QJsonObject run(const QJsonObject &step, int timeoutMs);
    // Tells a waiting worker to stop asking.
    void stop();

private:
    void onConnection();
    void onReadyRead(QTcpSocket *socket);
    void handOut();
    static void answer(QTcpSocket *socket, int status, const QByteArray &body);

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_input;
    QTcpSocket *m_waiting = nullptr;
    QList<QJsonObject> m_steps;
    QList<QJsonObject> m_results;
};
