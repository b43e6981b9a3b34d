#pragma once

#include <QByteArray>
#include <QString>
#include <openssl/bio.h>

// Owns one OpenSSL memory BIO: a growing writable one, or a read-only one over its own copy of bytes.
class MemoryBio
{
public:
    MemoryBio();
    explicit MemoryBio(const QByteArray &bytes);
    ~MemoryBio();

    MemoryBio(const MemoryBio &) = delete;
    MemoryBio &operator=(const MemoryBio &) = delete;

    BIO *handle() const { return m_bio; }
    // What has been written so far; empty for an empty BIO.
    QString toLocal8BitString() const;

private:
    // The read-only BIO points into this buffer, so it must live exactly as long as the BIO.
    QByteArray m_bytes;
    BIO *m_bio;
};
