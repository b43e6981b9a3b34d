#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QScopeGuard>
#include <QString>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

// Plays the host on the other side of a rendezvous socket: connects, reads length-prefixed frames on a thread
// of its own and writes frames or raw bytes.
class HostPeer
{
public:
    // A host that does not read takes nothing after the socket's buffers are full, as a host busy elsewhere.
    explicit HostPeer(const QString &socketPath, bool reads = true)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QByteArray path = socketPath.toLocal8Bit();
        // A path too long for an address is reached as the real host reaches it, by the file name from inside
        // its folder; the folder's descriptor stands in for a change of folder, which would move every thread.
        int folder = -1;
        if (path.size() >= qsizetype(sizeof address.sun_path)) {
            const qsizetype slash = path.lastIndexOf('/');
            folder = ::open(path.left(slash).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            path = "/proc/self/fd/" + QByteArray::number(folder) + path.mid(slash);
        }
        const auto closeFolder = qScopeGuard([folder] {
            if (folder >= 0)
                ::close(folder);
        });
        if (m_fd < 0 || path.size() >= qsizetype(sizeof address.sun_path))
            return;
        std::memcpy(address.sun_path, path.constData(), path.size());
        if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            return;
        m_connected = true;
        if (reads)
            m_reader = std::thread([this] { readFrames(); });
    }

    ~HostPeer()
    {
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
        if (m_reader.joinable())
            m_reader.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool isConnected() const { return m_connected; }

    void sendRaw(const QByteArray &bytes) { (void)!::send(m_fd, bytes.constData(), bytes.size(), MSG_NOSIGNAL); }

    static QByteArray frame(const QByteArray &payload)
    {
        const qint32 length = qint32(payload.size());
        return QByteArray(reinterpret_cast<const char *>(&length), sizeof length) + payload;
    }

    static QByteArray frame(const QJsonObject &message)
    {
        return frame(QJsonDocument(message).toJson(QJsonDocument::Compact));
    }

    void send(const QJsonObject &message) { sendRaw(frame(message)); }

    // Ends the host's side of the connection.
    void closeConnection() { ::shutdown(m_fd, SHUT_RDWR); }

    // The payloads received so far, and whether the extension has closed its side.
    QList<QByteArray> frames() const
    {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }

    QList<QJsonObject> messages() const
    {
        QList<QJsonObject> result;
        for (const QByteArray &payload : frames())
            result.append(QJsonDocument::fromJson(payload).object());
        return result;
    }

    bool sawEnd() const
    {
        std::lock_guard lock(m_mutex);
        return m_ended;
    }

private:
    void readFrames()
    {
        QByteArray pending;
        char chunk[65536];
        for (;;) {
            const ssize_t count = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (count <= 0)
                break;
            pending.append(chunk, count);
            while (pending.size() >= 4) {
                qint32 length = 0;
                std::memcpy(&length, pending.constData(), 4);
                if (pending.size() < 4 + length)
                    break;
                std::lock_guard lock(m_mutex);
                m_frames.append(pending.mid(4, length));
                pending.remove(0, 4 + length);
            }
        }
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }

    int m_fd = -1;
    bool m_connected = false;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_frames;
    bool m_ended = false;
};
