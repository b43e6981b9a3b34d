#include "install/hashingdevice.h"

#include <cerrno>

HashingDevice::HashingDevice(QIODevice *target, QObject *parent)
    : QIODevice(parent), m_target(target), m_context(EVP_MD_CTX_new())
{
    m_failed = !m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1;
}

HashingDevice::~HashingDevice() = default;

bool HashingDevice::seek(qint64)
{
    return false;
}

QByteArray HashingDevice::result() const
{
    if (m_failed)
        return QByteArray();
    // Finishing consumes a context: finish a copy, so that writing may go on and the result be asked again.
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> copy(EVP_MD_CTX_new());
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), m_context.get()) != 1
            || EVP_DigestFinal_ex(copy.get(), reinterpret_cast<unsigned char *>(digest.data()), &length) != 1)
        return QByteArray();
    digest.truncate(length);
    return digest;
}

qint64 HashingDevice::readData(char *, qint64)
{
    return -1;
}

qint64 HashingDevice::writeData(const char *data, qint64 size)
{
    // Only what the target took is hashed: a short write is the caller's to retry.
    const qint64 written = m_target->write(data, size);
    const int code = errno;
    if (written < 0 && m_writeErrno == 0)
        m_writeErrno = code != 0 ? code : EIO;
    if (written > 0) {
        if (!m_failed && EVP_DigestUpdate(m_context.get(), data, size_t(written)) != 1)
            m_failed = true;
        m_written += written;
    }
    if (written < 0)
        setErrorString(m_target->errorString());
    return written;
}
