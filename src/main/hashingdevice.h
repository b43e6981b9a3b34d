#pragma once

#include <QCryptographicHash>
#include <QIODevice>

// A write-only device that passes every byte on to another device and hashes it on the way, so that a
// download is written to disk and digested in one pass. Seeking is refused: a writer that wanted to rewrite
// what it wrote would make the digest wrong.
class HashingDevice : public QIODevice
{
    Q_OBJECT

public:
    HashingDevice(QIODevice *target, QCryptographicHash::Algorithm algorithm, QObject *parent = nullptr);

    bool isSequential() const override { return true; }
    bool seek(qint64 pos) override;
    bool reset() override { return false; }

    // The digest of everything written so far.
    QByteArray result() const { return m_hash.result(); }
    qint64 bytesHashed() const { return m_written; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    QIODevice *m_target;
    QCryptographicHash m_hash;
    qint64 m_written = 0;
};
