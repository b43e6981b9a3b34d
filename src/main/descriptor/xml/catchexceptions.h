#pragma once

#include "descriptor/xml/xmlstring.h"
#include "foundation/result.h"

#include <QString>
#include <exception>
#include <functional>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/framework/XSECException.hpp>

namespace kavlo::utils {

// The one border between the XML libraries' exceptions and the rest of the program: runs `body` and turns
// whatever it throws into a failure carrying the exception's text.
template <typename T> Result<T> catchExceptions(const std::function<Result<T>()> &body)
{
    using kavlo::xml::toQString;
    QString text;
    try {
        return body();
    } catch (const xercesc::XMLException &e) {
        text = QStringLiteral("XMLException: ") + toQString(e.getMessage());
    } catch (const xercesc::DOMException &e) {
        text = QStringLiteral("DOMException: ") + toQString(e.getMessage());
    } catch (const xercesc::SAXParseException &e) {
        // Before its base class, so parse errors keep their position.
        text = QStringLiteral("SAXParseException: %1 (%2:%3, %4, %5)")
                       .arg(toQString(e.getMessage()), QString::number(e.getLineNumber()),
                               QString::number(e.getColumnNumber()), toQString(e.getPublicId()),
                               toQString(e.getSystemId()));
    } catch (const xercesc::SAXException &e) {
        text = QStringLiteral("SAXException: ") + toQString(e.getMessage());
    } catch (const XSECException &e) {
        text = QStringLiteral("XSECException: ") + toQString(e.getMsg());
    } catch (const XSECCryptoException &e) {
        text = QStringLiteral("XSECCryptoException: ") + QString::fromUtf8(e.getMsg());
    } catch (const char *e) {
        text = QString::fromUtf8(e);
    } catch (const QString &e) {
        text = e;
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("Unknown exception");
    }
    return failure<T>(Loc(), text);
}

} // namespace kavlo::utils
