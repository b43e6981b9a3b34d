#pragma once

#include <QBuffer>

// An in-memory device that never holds more than a limit: a write that would pass it fails and sets
// exceeded(), so a download into it is aborted instead of filling memory with whatever a server sends.
class BoundedBuffer : public QBuffer
{
public:
    explicit BoundedBuffer(qint64 limit, QObject *parent = nullptr);

    bool exceeded() const { return m_exceeded; }

protected:
    qint64 writeData(const char *data, qint64 length) override;

private:
    qint64 m_limit;
    bool m_exceeded = false;
};
