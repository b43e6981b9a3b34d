#pragma once

#include <QIODevice>
#include <memory>
#include <openssl/evp.h>

// A write-only device that passes every byte on to another device and hashes it with SHA-256 on the way, so
// that a download is written to disk and digested in one pass. OpenSSL does the hashing: its SHA-256 uses the
// processor's instructions for it, several times faster than Qt's own, which would otherwise be the slowest
// part of installing a large archive. Seeking is refused: a writer that wanted to rewrite what it wrote would
// make the digest wrong.
class HashingDevice : public QIODevice
{
    Q_OBJECT

public:
    explicit HashingDevice(QIODevice *target, QObject *parent = nullptr);
    ~HashingDevice() override;

    bool isSequential() const override { return true; }
    bool seek(qint64 pos) override;
    bool reset() override { return false; }

    // The digest of everything written so far; empty when OpenSSL failed.
    QByteArray result() const;
    qint64 bytesHashed() const { return m_written; }
    // The errno of the first write the target refused (a full disk, for instance); 0 while none failed.
    int writeErrno() const { return m_writeErrno; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    struct ContextDeleter
    {
        void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
    };

    QIODevice *m_target;
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> m_context;
    bool m_failed = false;
    qint64 m_written = 0;
    int m_writeErrno = 0;
};
