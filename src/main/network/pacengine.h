#pragma once

#include <QByteArray>
#include <QMutex>

// The process's one proxy auto-configuration evaluator. pacparser keeps a single global script
// context that is not safe to enter from two threads, so every call into it goes through here
// under one lock. Each loaded script gets a generation number; a query for a script that is no
// longer the loaded one reloads it first, so a factory that is being replaced keeps answering
// with its own script while its successor is built.
class PacEngine
{
public:
    static PacEngine &instance();

    // Loads the script into a fresh context. Returns its generation (> 0), or 0 when it does not
    // parse; the context then holds no script.
    quint64 load(const QByteArray &script);

    // The answer of FindProxyForURL(url, host) for the script of `generation` (reloading `script`
    // when another one has been loaded since); empty when the script cannot answer.
    QByteArray findProxy(quint64 generation, const QByteArray &script, const QByteArray &url, const QByteArray &host);

private:
    PacEngine();
    bool loadLocked(const QByteArray &script);

    QMutex m_mutex;
    bool m_initialised = false;
    quint64 m_loaded = 0;
    quint64 m_lastGeneration = 0;
};
