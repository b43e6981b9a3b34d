#pragma once

#include "hostpeer.h"
#include "thread.h"
#include "workspace.h"

#include <QList>
#include <QUrl>
#include <QUrlQuery>
#include <memory>
#include <mutex>

// The workspace of the tests: it records every URL opened and answers as the test has set it up: a host peer
// connects to the socket that the URL names, the open fails (at once or later, from another thread), or nothing
// happens at all.
class ScriptedWorkspace : public velto2sf::Workspace
{
public:
    enum class Answer { ConnectHost, FailAtOnce, FailLater, Nothing };

    ScriptedWorkspace() { velto2sf::Workspace::setShared(this); }
    ~ScriptedWorkspace() override { velto2sf::Workspace::setShared(nullptr); }

    void setAnswer(Answer answer) { m_answer = answer; }
    // Whether the hosts that connect read what they are sent.
    void setHostsRead(bool read) { m_hostsRead = read; }
    // Runs on the accept thread when a URL is opened, before the answer.
    void setOnOpen(std::function<void(const QString &socketPath)> onOpen) { m_onOpen = std::move(onOpen); }

    static QStringList args(const QUrl &url)
    {
        return QUrlQuery(url.fragment(QUrl::FullyEncoded))
                .allQueryItemValues(QStringLiteral("arg"), QUrl::FullyDecoded);
    }

    void openUrl(const QUrl &url, std::function<void(std::optional<QString> error)> completion) override
    {
        const QStringList arguments = args(url);
        const QString socketPath = arguments.value(1);
        {
            std::lock_guard lock(m_mutex);
            m_urls.append(url);
        }
        if (m_onOpen)
            m_onOpen(socketPath);
        switch (m_answer) {
        case Answer::ConnectHost: {
            auto peer = std::make_shared<HostPeer>(socketPath, m_hostsRead);
            std::lock_guard lock(m_mutex);
            m_peers.append(peer);
            break;
        }
        case Answer::FailAtOnce: completion(QStringLiteral("no handler for the scheme")); return;
        case Answer::FailLater:
            velto2sf::Thread::detach([completion] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                completion(QStringLiteral("no handler for the scheme"));
            });
            return;
        case Answer::Nothing: return;
        }
        completion(std::nullopt);
    }

    QList<QUrl> urls() const
    {
        std::lock_guard lock(m_mutex);
        return m_urls;
    }

    QList<std::shared_ptr<HostPeer>> peers() const
    {
        std::lock_guard lock(m_mutex);
        return m_peers;
    }

    std::shared_ptr<HostPeer> peer(int index) const { return peers().value(index); }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_urls.clear();
        m_peers.clear();
        m_onOpen = nullptr;
        m_answer = Answer::ConnectHost;
        m_hostsRead = true;
    }

private:
    Answer m_answer = Answer::ConnectHost;
    bool m_hostsRead = true;
    std::function<void(const QString &socketPath)> m_onOpen;
    mutable std::mutex m_mutex;
    QList<QUrl> m_urls;
    QList<std::shared_ptr<HostPeer>> m_peers;
};
