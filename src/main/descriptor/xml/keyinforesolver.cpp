/*
 * Finds a signature's verification key by walking the key info list in order and taking the first
 * X.509 item whose first certificate is non-empty and decodes. It returns a copy of that
 * certificate's public key; an item whose certificate fails to decode is skipped for the next one.
 */
#include "descriptor/xml/keyinforesolver.h"

#include <QString>
#include <memory>
#include <xercesc/util/XMLString.hpp>
#include <xsec/dsig/DSIGKeyInfoX509.hpp>
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/enc/XSECCryptoProvider.hpp>
#include <xsec/enc/XSECCryptoX509.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

XSECCryptoKey *KeyInfoResolver::resolveKey(const DSIGKeyInfoList *list) const
{
    if (!list)
        return nullptr;
    for (DSIGKeyInfoList::size_type i = 0; i < list->getSize(); ++i) {
        const DSIGKeyInfo *item = list->item(i);
        if (!item || item->getKeyInfoType() != DSIGKeyInfo::KEYINFO_X509)
            continue;
        const auto *x509Data = static_cast<const DSIGKeyInfoX509 *>(item);
        if (x509Data->getCertificateListSize() < 1)
            continue;
        const XMLCh *text = x509Data->getCertificateItem(0);
        if (!text || !*text)
            continue;
        // Valid Base64 is ASCII, so Latin-1 keeps it byte for byte.
        const QByteArray base64 = QString::fromUtf16(text).toLatin1();
        try {
            std::unique_ptr<XSECCryptoX509> x509(XSECPlatformUtils::g_cryptoProvider->X509());
            x509->loadX509Base64Bin(base64.constData(), static_cast<unsigned int>(base64.size()));
            // The cloned key outlives x509, which unique_ptr frees on return.
            return x509->clonePublicKey();
        } catch (const XSECCryptoException &) {
            // Not a certificate: try the next item.
        }
    }
    return nullptr;
}

XSECKeyInfoResolver *KeyInfoResolver::clone() const
{
    return new KeyInfoResolver();
}
