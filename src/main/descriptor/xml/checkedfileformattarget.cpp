/*
 * File sink for the serialiser that counts bytes and refuses to grow past a limit; writeChars
 * writes and counts, close() reports a lost flush, and the destructor closes only what an earlier
 * failure left open.
 */
#include "descriptor/xml/checkedfileformattarget.h"

#include "descriptor/xml/xmlstring.h"

#include <xercesc/util/IOException.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>

using namespace xercesc;

CheckedFileFormatTarget::CheckedFileFormatTarget(const QString &path, qint64 maxBytes) : m_maxBytes(maxBytes)
{
    const XMLCh *name = kavlo::xml::toXmlCh(path);
    m_handle = XMLPlatformUtils::openFileToWrite(name);
    if (!m_handle)
        throw IOException(__FILE__, __LINE__, XMLExcepts::File_CouldNotOpenFile, name, nullptr, nullptr, nullptr,
                XMLPlatformUtils::fgMemoryManager);
}

CheckedFileFormatTarget::~CheckedFileFormatTarget()
{
    // Reached open only when writing already failed; that failure is the one reported.
    if (m_handle) {
        try {
            XMLPlatformUtils::closeFile(m_handle);
        } catch (...) { }
    }
}

void CheckedFileFormatTarget::writeChars(const XMLByte *const toWrite, const XMLSize_t count, XMLFormatter *const)
{
    if (count == 0)
        return;
    // The flag is sticky, so every later write fails as well. For example, with a limit of 100, 90
    // bytes written and 20 more offered, 110 > 100 throws and none of the 20 bytes reach the file.
    if (m_overLimit || (m_maxBytes >= 0 && m_written + qint64(count) > m_maxBytes)) {
        m_overLimit = true;
        throw QStringLiteral("The document exceeds the limit of %1 bytes").arg(m_maxBytes);
    }
    XMLPlatformUtils::writeBufferToFile(m_handle, count, toWrite);
    m_written += qint64(count);
}

void CheckedFileFormatTarget::close()
{
    // The handle is cleared before closing, so a close that throws leaves nothing for the
    // destructor to close a second time.
    FileHandle handle = m_handle;
    m_handle = nullptr;
    XMLPlatformUtils::closeFile(handle);
}
