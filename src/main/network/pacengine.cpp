#include "network/pacengine.h"

#include <QMutexLocker>
#include <cstdarg>
#include <pacparser.h>

namespace {
// The library prints its diagnostics to standard error unless told otherwise; a script that does not
// parse simply means direct connections, so its complaints are dropped.
int discardPacMessage(const char *, va_list)
{
    return 0;
}
} // namespace

PacEngine &PacEngine::instance()
{
    static PacEngine engine;
    return engine;
}

PacEngine::PacEngine()
{
    pacparser_set_error_printer(discardPacMessage);
}

bool PacEngine::loadLocked(const QByteArray &script)
{
    // A fresh context per script: a second pacparser_init without cleanup would leak the old one,
    // and definitions of an earlier script must not leak into the next.
    if (m_initialised)
        pacparser_cleanup();
    m_initialised = pacparser_init() != 0;
    m_loaded = 0;
    if (!m_initialised)
        return false;
    // The script ends at its first NUL byte, as any C string would.
    return pacparser_parse_pac_string(script.constData()) != 0;
}

quint64 PacEngine::load(const QByteArray &script)
{
    QMutexLocker lock(&m_mutex);
    if (!loadLocked(script))
        return 0;
    m_loaded = ++m_lastGeneration;
    return m_loaded;
}

QByteArray PacEngine::findProxy(
        quint64 generation, const QByteArray &script, const QByteArray &url, const QByteArray &host)
{
    QMutexLocker lock(&m_mutex);
    if (generation == 0)
        return QByteArray();
    if (m_loaded != generation) {
        if (!loadLocked(script))
            return QByteArray();
        m_loaded = generation;
    }
    // The answer belongs to the script context and lives only until the next call: copy it under the lock.
    const char *answer = pacparser_find_proxy(url.constData(), host.constData());
    return answer ? QByteArray(answer) : QByteArray();
}
