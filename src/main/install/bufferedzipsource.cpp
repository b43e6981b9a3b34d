/*
 * Presents an open file descriptor to libzip as a seekable, read-only source. create() takes the
 * file's kind, size and time from fstat and wraps the object in a function source; libzip then
 * drives it through callback(), and its FREE command deletes the object, which closes the
 * descriptor. A seek only moves m_position. read() serves bytes from one buffer whose refill size
 * doubles while reading continues in order and drops back after a jump, and sends requests at
 * least a block long straight to pread. Failures are kept in m_error, which libzip fetches with
 * the ERROR command.
 */
#include "install/bufferedzipsource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A jump reads this much: a few local headers, or the start of an entry's data.
constexpr zip_uint64_t smallestBlock = 16 * 1024;
// Reading in order doubles the block up to this, the buffer's size.
constexpr zip_uint64_t largestBlock = 256 * 1024;

} // namespace

zip_source_t *BufferedZipSource::create(int fd, zip_error_t *error)
{
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        // The descriptor is closed on this path too, so the caller never owns it once create() has
        // been called.
        zip_error_set(error, ZIP_ER_OPEN, errno);
        ::close(fd);
        return nullptr;
    }
    auto *source = new BufferedZipSource(fd);
    source->m_regular = S_ISREG(status.st_mode);
    // Anything but a regular file gets size 0, so read() returns end of file at once.
    source->m_size = source->m_regular ? zip_uint64_t(status.st_size) : 0;
    source->m_mtime = status.st_mtim.tv_sec;
    // The kernel's read-ahead may then grow too.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    zip_source_t *zipSource = zip_source_function_create(callback, source, error);
    if (!zipSource)
        delete source;
    return zipSource;
}

BufferedZipSource::BufferedZipSource(int fd) : m_fd(fd), m_block(smallestBlock)
{
    zip_error_init(&m_error);
}

BufferedZipSource::~BufferedZipSource()
{
    zip_error_fini(&m_error);
    ::close(m_fd);
}

zip_int64_t BufferedZipSource::callback(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *self = static_cast<BufferedZipSource *>(userdata);
    switch (command) {
    // Opening only rewinds; the buffer is kept because it is indexed by file offset and still
    // holds valid bytes.
    case ZIP_SOURCE_OPEN: self->m_position = 0; return 0;
    case ZIP_SOURCE_READ: return self->read(static_cast<char *>(data), length);
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: return self->stat(data, length);
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&self->m_error, data, length);
    case ZIP_SOURCE_FREE: delete self; return 0;
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t position
                = zip_source_seek_compute_offset(self->m_position, self->m_size, data, length, &self->m_error);
        // A negative offset means libzip refused the request and has already filled m_error.
        if (position < 0)
            return -1;
        self->m_position = zip_uint64_t(position);
        return 0;
    }
    case ZIP_SOURCE_TELL: return zip_int64_t(self->m_position);
    // Only the seekable command set is announced, so libzip never asks this source to write.
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default: zip_error_set(&self->m_error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

zip_int64_t BufferedZipSource::stat(void *data, zip_uint64_t length)
{
    auto *status = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &m_error);
    if (!status)
        return -1;
    zip_stat_init(status);
    status->mtime = m_mtime;
    status->valid |= ZIP_STAT_MTIME;
    // Like libzip's file source: anything but a regular file has no size, and libzip opens no archive without one.
    if (m_regular) {
        status->size = m_size;
        status->valid |= ZIP_STAT_SIZE;
    }
    // libzip expects the struct's size as the result of a successful stat.
    return sizeof(zip_stat_t);
}

zip_int64_t BufferedZipSource::read(char *data, zip_uint64_t length)
{
    if (m_position >= m_size)
        return 0;
    // Clamping to the file size means no pread ever asks for more than the size recorded at
    // creation.
    length = std::min(length, m_size - m_position);
    zip_uint64_t done = 0;
    while (done < length) {
        const zip_uint64_t bufferEnd = m_bufferStart + m_bufferLength;
        if (m_position >= m_bufferStart && m_position < bufferEnd) {
            const zip_uint64_t step = std::min(length - done, bufferEnd - m_position);
            std::memcpy(data + done, m_buffer.get() + (m_position - m_bufferStart), step);
            done += step;
            m_position += step;
            continue;
        }
        // Reading goes on where the buffer ends: the next block may be larger. Anywhere else: a small one.
        m_block = m_position == bufferEnd ? std::min(2 * m_block, largestBlock) : smallestBlock;
        // Example: 300 KiB still wanted with a 256 KiB block goes by pread straight into libzip's
        // memory, with no copy through the buffer.
        if (length - done >= m_block) {
            const zip_int64_t got = readAt(data + done, length - done, m_position);
            if (got < 0)
                return -1;
            if (got == 0)
                break;
            done += zip_uint64_t(got);
            m_position += zip_uint64_t(got);
            // Empty at the new position, so that reading on from here counts as reading in order.
            m_bufferStart = m_position;
            m_bufferLength = 0;
            continue;
        }
        if (!m_buffer)
            m_buffer.reset(new char[largestBlock]);
        const zip_int64_t got = readAt(m_buffer.get(), std::min(m_block, m_size - m_position), m_position);
        m_bufferStart = m_position;
        // A failed refill leaves the buffer empty, so no stale bytes are served afterwards.
        m_bufferLength = got > 0 ? zip_uint64_t(got) : 0;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
    }
    return zip_int64_t(done);
}

zip_int64_t BufferedZipSource::readAt(char *data, zip_uint64_t length, zip_uint64_t offset)
{
    for (;;) {
        // pread leaves the descriptor's offset alone; m_position alone tracks where reading
        // stands.
        const ssize_t got = ::pread(m_fd, data, size_t(length), off_t(offset));
        if (got >= 0)
            return got;
        if (errno != EINTR) {
            zip_error_set(&m_error, ZIP_ER_READ, errno);
            return -1;
        }
    }
}
