#include "descriptor/crypto/memorybio.h"

MemoryBio::MemoryBio() : m_bio(BIO_new(BIO_s_mem()))
{ }

// The bytes are copied deeply: the buffer the BIO reads cannot be detached or freed by anyone else.
MemoryBio::MemoryBio(const QByteArray &bytes)
    : m_bytes(bytes.data(), bytes.size()), m_bio(BIO_new_mem_buf(m_bytes.constData(), static_cast<int>(m_bytes.size())))
{ }

MemoryBio::~MemoryBio()
{
    BIO_free(m_bio);
}

QString MemoryBio::toLocal8BitString() const
{
    if (!m_bio)
        return QString();
    char *data = nullptr;
    const long length = BIO_get_mem_data(m_bio, &data);
    if (length <= 0 || !data)
        return QString();
    return QString::fromLocal8Bit(data, length);
}
