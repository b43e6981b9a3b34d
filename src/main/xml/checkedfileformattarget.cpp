/*
 * An output target for the Xerces serializer that writes to a file. Its constructor throws if the
 * file cannot be opened, so writing never starts without a handle. close() reports closing errors
 * to the caller, while the destructor swallows them.
 */
#include "checkedfileformattarget.h"

#include "xmlstring.h"

#include <xercesc/util/IOException.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>

using namespace xercesc;

CheckedFileFormatTarget::CheckedFileFormatTarget(const QString &path)
{
    const XMLCh *name = kavlo::xml::toXmlCh(path);
    m_handle = XMLPlatformUtils::openFileToWrite(name);
    // The exception names the file, so the catching wrapper can report which path failed.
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
    // Zero-length writes are skipped rather than passed to the platform call.
    if (count > 0)
        XMLPlatformUtils::writeBufferToFile(m_handle, count, toWrite);
}

void CheckedFileFormatTarget::close()
{
    // The handle is cleared before closing, so the destructor does not close it again even if
    // closeFile throws.
    FileHandle handle = m_handle;
    m_handle = nullptr;
    XMLPlatformUtils::closeFile(handle);
}
