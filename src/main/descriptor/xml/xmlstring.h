#pragma once

#include <QString>
#include <xercesc/util/XercesDefs.hpp>

// Text crossing between Qt and the XML libraries: both use UTF-16, so no transcoding is needed.
namespace kavlo::xml {

// A null library string becomes a null QString.
inline QString toQString(const XMLCh *text)
{
    return text ? QString::fromUtf16(text) : QString();
}

// Valid as long as `text` lives. A null QString gives a null pointer, which the DOM reads as "no namespace".
inline const XMLCh *toXmlCh(const QString &text)
{
    return text.isNull() ? nullptr : reinterpret_cast<const XMLCh *>(text.utf16());
}

} // namespace kavlo::xml
