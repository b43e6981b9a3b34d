/*
 * Refuses every URI the signature library asks it to open by throwing, and keeps no state, so
 * clone returns a fresh instance.
 */
#include "descriptor/xml/nooutsideuriresolver.h"

#include <QString>
#include <xsec/framework/XSECException.hpp>

xercesc::BinInputStream *NoOutsideUriResolver::resolveURI(const XMLCh *uri)
{
    const QString text = uri ? QString::fromUtf16(uri) : QString();
    throw XSECException(XSECException::ErrorOpeningURI,
            QStringLiteral("External URI refused: \"%1\"").arg(text).toUtf8().constData());
}

// Ignored: no URI is ever resolved against it.
void NoOutsideUriResolver::setBaseURI(const XMLCh *)
{ }

XSECURIResolver *NoOutsideUriResolver::clone()
{
    return new NoOutsideUriResolver();
}
