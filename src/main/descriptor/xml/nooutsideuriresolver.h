#pragma once

#include <xsec/framework/XSECURIResolver.hpp>

// Refuses every URI that the signature library would fetch (an external Reference, a RetrievalMethod in the
// key info): a signature is checked before anything about it is trusted, so checking it must not send a
// request anywhere. Same-document references ("" and "#id") never reach a resolver.
class NoOutsideUriResolver : public XSECURIResolver
{
public:
    // Always throws the library's XSECException.
    xercesc::BinInputStream *resolveURI(const XMLCh *uri) override;
    void setBaseURI(const XMLCh *uri) override;
    XSECURIResolver *clone() override;
};
