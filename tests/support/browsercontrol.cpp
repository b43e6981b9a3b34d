/*
 * A small HTTP/1.1 server on a loopback port the system chooses. Each socket's bytes are buffered
 * until the headers and the Content-Length body are complete; GET /next parks the socket in
 * m_waiting, POST /result appends its JSON to m_results. handOut answers the parked request with
 * the oldest queued step, so run and stop only queue a step. run and waitForWorker spin the event
 * loop with QTest::qWait, which is what delivers these socket signals. Every answer closes its
 * connection, so the worker needs a new request for each step.
 */
#include "browsercontrol.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTest>

BrowserControl::BrowserControl(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &BrowserControl::onConnection);
    // Port 0 lets the system choose; url() reads it back, and a failed listen shows as
    // isListening() false.
    m_server.listen(QHostAddress::LocalHost, 0);
}

BrowserControl::~BrowserControl()
{
    // Open sockets die with the server, after the members that their handlers touch: cut them loose first.
    const QList<QTcpSocket *> sockets = m_server.findChildren<QTcpSocket *>();
    for (QTcpSocket *socket : sockets)
        socket->disconnect(this);
}

QUrl BrowserControl::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

bool BrowserControl::waitForWorker(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // m_waiting is set by GET /next and cleared by handOut, so this is true only while a request
    // is parked.
    while (!m_waiting && !deadline.hasExpired())
        QTest::qWait(20);
    return m_waiting != nullptr;
}

QJsonObject BrowserControl::run(const QJsonObject &step, int timeoutMs)
{
    // Clearing first keeps a late result of an earlier step from being taken as this one's.
    m_results.clear();
    m_steps.append(step);
    // With no parked request the step stays queued and goes out when the next GET /next arrives.
    handOut();
    const QDeadlineTimer deadline(timeoutMs);
    while (m_results.isEmpty() && !deadline.hasExpired())
        QTest::qWait(10);
    return m_results.isEmpty() ? QJsonObject() : m_results.takeFirst();
}

void BrowserControl::stop()
{
    m_steps.append(QJsonObject{ { QStringLiteral("do"), QStringLiteral("stop") } });
    handOut();
    // Gives the event loop time to write the stop step to a parked request.
    QTest::qWait(50);
}

void BrowserControl::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The buffer and the parked pointer are dropped before deleteLater, so handOut never
            // answers a deleted socket.
            m_input.remove(socket);
            if (m_waiting == socket)
                m_waiting = nullptr;
            socket->deleteLater();
        });
    }
}

void BrowserControl::onReadyRead(QTcpSocket *socket)
{
    QByteArray &input = m_input[socket];
    input += socket->readAll();
    const qsizetype end = input.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    // Lines are split on '\n'; trimmed() drops the '\r' that is left on each.
    const QList<QByteArray> lines = input.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    qsizetype length = 0;
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        // Header names are compared case-insensitively; without one, the body length is 0.
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            length = line.mid(colon + 1).trimmed().toLongLong();
    }
    // Waits for the body as well: headers ending at offset 100 with Content-Length 20 need 124
    // bytes.
    if (input.size() < end + 4 + length)
        return;
    const QByteArray method = requestLine.value(0);
    const QByteArray path = requestLine.value(1);
    const QByteArray body = input.mid(end + 4, length);
    input.clear();

    if (method == "GET" && path == "/next") {
        // A step already queued is answered at once by the handOut call that follows.
        m_waiting = socket;
        handOut();
    } else if (method == "POST" && path == "/result") {
        // A body that is not a JSON object is stored as an empty object, which run() still returns
        // as a result.
        m_results.append(QJsonDocument::fromJson(body).object());
        answer(socket, 200, "{}");
    } else {
        answer(socket, 404, "{}");
    }
}

void BrowserControl::handOut()
{
    if (!m_waiting || m_steps.isEmpty())
        return;
    QTcpSocket *socket = m_waiting;
    // Cleared before answering, so each parked request carries at most one step.
    m_waiting = nullptr;
    answer(socket, 200, QJsonDocument(m_steps.takeFirst()).toJson(QJsonDocument::Compact));
}

void BrowserControl::answer(QTcpSocket *socket, int status, const QByteArray &body)
{
    // Only 200 and 404 are sent, so the reason phrase is picked from those two; the Allow-Origin
    // header lets the extension's fetch read the answer.
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found");
    response += "\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: *\r\nCache-Control: no-store";
    response += "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket->write(response);
    // Qt writes pending bytes before the connection closes, which matches the Connection: close
    // header.
    socket->disconnectFromHost();
}
