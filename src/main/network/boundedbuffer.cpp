/*
 * Caps a QBuffer at m_limit bytes by checking each write before QBuffer stores it.
 */
#include "network/boundedbuffer.h"

BoundedBuffer::BoundedBuffer(qint64 limit, QObject *parent) : QBuffer(parent), m_limit(limit)
{ }

qint64 BoundedBuffer::writeData(const char *data, qint64 length)
{
    // Exceeding is sticky: limit 100, pos 90, length 20 fails, and after that even a one-byte
    // write fails.
    if (m_exceeded || pos() + length > m_limit) {
        m_exceeded = true;
        setErrorString(QStringLiteral("More than %1 bytes").arg(m_limit));
        return -1;
    }
    return QBuffer::writeData(data, length);
}
