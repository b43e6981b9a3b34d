#include "hashingdevice.h"

HashingDevice::HashingDevice(QIODevice *target, QCryptographicHash::Algorithm algorithm, QObject *parent)
    : QIODevice(parent), m_target(target), m_hash(algorithm)
{ }

bool HashingDevice::seek(qint64)
{
    return false;
}

qint64 HashingDevice::readData(char *, qint64)
{
    return -1;
}

qint64 HashingDevice::writeData(const char *data, qint64 size)
{
    // Only what the target took is hashed: a short write is the caller's to retry.
    const qint64 written = m_target->write(data, size);
    if (written > 0) {
        m_hash.addData(QByteArrayView(data, written));
        m_written += written;
    }
    if (written < 0)
        setErrorString(m_target->errorString());
    return written;
}
