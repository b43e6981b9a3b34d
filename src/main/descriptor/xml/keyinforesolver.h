#pragma once

#include <xsec/enc/XSECKeyInfoResolver.hpp>

// Resolves a signature's key from the first certificate of the first X.509 data item of its key info.
class KeyInfoResolver : public XSECKeyInfoResolver
{
public:
    KeyInfoResolver() = default;
    ~KeyInfoResolver() override = default;

    // A new public key owned by the caller, or null when the key info names no usable certificate.
    XSECCryptoKey *resolveKey(const DSIGKeyInfoList *list) const override;
    XSECKeyInfoResolver *clone() const override;
};
