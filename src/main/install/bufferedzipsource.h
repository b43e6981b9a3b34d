#pragma once

#include <QtGlobal>
#include <memory>
#include <sys/types.h>
#include <zip.h>

// A read-only libzip source over an open file that reads it in large blocks. libzip's own file source reads 4 KiB
// through stdio and seeks before every read of an entry's data, which throws that buffer away: two system calls
// per 8 KiB. Here a seek only moves a position; reads are served from a buffer that grows while reading goes on
// in order (as a file's data does) and falls back to a small block when it jumps (as reading the headers does),
// and reads larger than the buffer go straight into the caller's memory.
class BufferedZipSource
{
public:
    // A source that owns `fd` and closes it when libzip frees the source; null (and `fd` closed) on failure.
    static zip_source_t *create(int fd, zip_error_t *error);

private:
    explicit BufferedZipSource(int fd);
    ~BufferedZipSource();
    Q_DISABLE_COPY_MOVE(BufferedZipSource)

    static zip_int64_t callback(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t stat(void *data, zip_uint64_t length);
    zip_int64_t read(char *data, zip_uint64_t length);
    // Reads up to `length` bytes at `offset`, retrying after signals; -1 on error with m_error set.
    zip_int64_t readAt(char *data, zip_uint64_t length, zip_uint64_t offset);

    int m_fd;
    zip_error_t m_error;
    // The file's kind, size and modification time when the source was made.
    bool m_regular = false;
    zip_uint64_t m_size = 0;
    time_t m_mtime = 0;
    zip_uint64_t m_position = 0;
    // The buffer holds the file's bytes from m_bufferStart, m_bufferLength of them; m_block is how much the next
    // refill reads.
    std::unique_ptr<char[]> m_buffer;
    zip_uint64_t m_bufferStart = 0;
    zip_uint64_t m_bufferLength = 0;
    zip_uint64_t m_block;
};
