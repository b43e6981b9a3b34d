#pragma once

namespace nm {

// A connected byte stream. One thread may write while another reads; close() may come from either.
class IoConnection
{
public:
    virtual ~IoConnection();
    virtual int getPreferredReadBufferSize() = 0;
    virtual int getPreferredlWriteBufferSize() = 0;
    // Sends all `length` bytes from buffer[offset], in order.
    virtual void write(const char *buffer, int offset, int length) = 0;
    // One receive into buffer[offset]; returns at least 1 byte.
    virtual int read(char *buffer, int offset, int length) = 0;
    virtual void close() = 0;
    virtual bool isClosed() = 0;
};

} // namespace nm
