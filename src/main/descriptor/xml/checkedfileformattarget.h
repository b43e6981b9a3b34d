#pragma once

#include <QString>
#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/util/PlatformUtils.hpp>

// A file target for the serialiser whose close() reports the final flush. The library's own file target
// swallows a failed close in its destructor, so a small document lost to a full disk would pass as written.
class CheckedFileFormatTarget : public xercesc::XMLFormatTarget
{
public:
    // Creates or truncates the file; throws the library's IOException when it cannot be opened. Writing beyond
    // `maxBytes` (when not negative) throws instead of growing the file further.
    explicit CheckedFileFormatTarget(const QString &path, qint64 maxBytes = -1);
    ~CheckedFileFormatTarget() override;

    CheckedFileFormatTarget(const CheckedFileFormatTarget &) = delete;
    CheckedFileFormatTarget &operator=(const CheckedFileFormatTarget &) = delete;

    void writeChars(
            const XMLByte *const toWrite, const XMLSize_t count, xercesc::XMLFormatter *const formatter) override;
    void flush() override { }

    // Flushes and closes the file; throws the library's exception when anything written is lost.
    void close();

    // Whether a write went beyond the limit.
    bool overLimit() const { return m_overLimit; }

private:
    xercesc::FileHandle m_handle = nullptr;
    qint64 m_maxBytes;
    qint64 m_written = 0;
    bool m_overLimit = false;
};
