#include "network/networkmanager.h"

#include "descriptor/xml/catchexceptions.h"
#include "descriptor/xml/xmldocument.h"
#include "descriptor/xml/xmlelement.h"
#include "foundation/fileerror.h"
#include "foundation/fileoperations.h"
#include "foundation/result.h"
#include "network/networkproxyfactory.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QNetworkProxyFactory>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <atomic>
#include <cstdio>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#ifndef KAVLO_NETWORK_PASSWORD_KEY
#error "KAVLO_NETWORK_PASSWORD_KEY is set by the build"
#endif

namespace {

const QString NS_NETWORK = QStringLiteral("http://orvena.sk/commons/configuration/network/v1.0");

// ~/.orvena/network.xml, shared with the maker's other programs.
QString fileConfig()
{
    static std::atomic<bool> created{ false };
    QDir dir(QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QLatin1String("/.orvena"));
    if (!created.load())
        created.store(dir.mkpath(QStringLiteral(".")));
    return dir.absoluteFilePath(QStringLiteral("network.xml"));
}

// The parsed network.xml, or null (missing, unreadable or not well-formed).
std::unique_ptr<XmlDocument> loadXml()
{
    QFile file(fileConfig());
    if (!file.open(QIODevice::ReadOnly)) {
        if (file.exists())
            qWarning().noquote() << failure(LOC, FileError::fromQtNow(file, QString())).trace();
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (file.exists())
            qWarning().noquote() << failure(LOC, FileError::fromQtNow(file, QString())).trace();
        return nullptr;
    }
    file.close();

    Result<XmlDocument *> parsed = XmlDocument::newInstance(bytes);
    if (parsed.isError()) {
        qWarning().noquote() << failure(LOC, QStringLiteral("Could not parse ") + file.fileName(), parsed).trace();
        return nullptr;
    }
    return std::unique_ptr<XmlDocument>(parsed.value);
}

// The one element `name` below `parent` (any depth), or a new one placed right after `after` (first when
// `after` is null). A found `after` may lie deeper than a direct child: the new element then follows it
// inside its own parent, where the lookups below `parent` find it as well.
XmlElement getOrCreateElm(XmlElement parent, const QString &name, XmlElement after)
{
    XmlElement found = parent.getElementByPath({ name });
    if (found.isNotNull())
        return found;

    XmlElement created = parent.appendChildElement(NS_NETWORK, name, QString(), {});
    if (created.isNull())
        return XmlElement();
    xercesc::DOMNode *container = parent.raw();
    xercesc::DOMElement *before = parent.raw()->getFirstElementChild();
    if (after.isNotNull()) {
        container = after.raw()->getParentNode();
        before = after.raw()->getNextElementSibling();
    }
    if (before != created.raw())
        container->insertBefore(created.raw(), before);
    return created;
}

QByteArray passwordKey()
{
    return QByteArray::fromHex(KAVLO_NETWORK_PASSWORD_KEY);
}

// AES-128-CBC with PKCS#7 padding; the key doubles as initialisation vector, which the shared file format
// fixes. Enciphering takes UTF-8 text and gives Base64; deciphering the reverse. Any failure gives a null text.
QString aes(const QString &text, bool encrypt)
{
    const QByteArray key = passwordKey();
    QByteArray input = encrypt ? text.toUtf8() : QByteArray::fromBase64(text.toLatin1());
    QByteArray output(input.size() + 32, '\0');
    int updated = 0;
    int finished = 0;
    bool ok = false;
    if (EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new()) {
        const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
        auto *out = reinterpret_cast<unsigned char *>(output.data());
        ok = key.size() == 16
                && EVP_CipherInit_ex(context, EVP_aes_128_cbc(), nullptr, keyBytes, keyBytes, encrypt ? 1 : 0) == 1
                && EVP_CipherUpdate(context, out, &updated, reinterpret_cast<const unsigned char *>(input.constData()),
                           int(input.size()))
                        == 1
                && EVP_CipherFinal_ex(context, out + updated, &finished) == 1;
        EVP_CIPHER_CTX_free(context);
    }
    QString result;
    if (ok) {
        output.truncate(updated + finished);
        result = encrypt ? QString::fromLatin1(output.toBase64()) : QString::fromUtf8(output);
    }
    // Plain text does not linger in freed memory.
    OPENSSL_cleanse(input.data(), size_t(input.size()));
    OPENSSL_cleanse(output.data(), size_t(output.size()));
    return result;
}

QString typeWord(int type)
{
    switch (type) {
    case NetworkManager::DIRECT: return QStringLiteral("DIRECT");
    case NetworkManager::MANUAL: return QStringLiteral("MANUAL");
    case NetworkManager::PAC: return QStringLiteral("PAC");
    default: return QStringLiteral("AUTO");
    }
}

int typeFromWord(const QString &word)
{
    if (word == QLatin1String("DIRECT"))
        return NetworkManager::DIRECT;
    if (word == QLatin1String("MANUAL"))
        return NetworkManager::MANUAL;
    if (word == QLatin1String("PAC"))
        return NetworkManager::PAC;
    return NetworkManager::AUTO;
}

// Writes the document to a new file readable by its owner only and moves it over `path` in one rename, so
// a crash or a full disk leaves the previous file whole. The temporary file goes on every failure.
void writeAtomically(XmlDocument &doc, const QString &path)
{
    QTemporaryFile tmp(path);
    if (!tmp.open()) {
        const FileError error = FileError::fromQtNow(tmp, QString());
        qWarning().noquote() << failure(
                LOC, QStringLiteral("Could no create temporary file: ") + tmp.errorString(), failure(LOC, error))
                                        .trace();
        return;
    }
    const Result<> written = doc.writeToFile(tmp.fileName());
    if (written.isError()) {
        qWarning().noquote() << written.trace();
        return;
    }
    if (::fsync(tmp.handle()) != 0) {
        qWarning().noquote() << failure(LOC, FileError::fromOsNow(tmp.fileName(), QStringLiteral("fsync: "))).trace();
        return;
    }
    if (::rename(kavlo::utils::nativeFilename(tmp.fileName()).constData(),
                kavlo::utils::nativeFilename(path).constData())
            != 0) {
        qWarning().noquote() << failure(LOC, FileError::fromOsNow(path, QStringLiteral("rename: "))).trace();
        return;
    }
    tmp.setAutoRemove(false);
}

} // namespace

NetworkManager::NetworkManager(QObject *parent) : QObject(parent)
{
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

NetworkManager *NetworkManager::instance()
{
    static NetworkManager *manager = new NetworkManager(nullptr);
    return manager;
}

NetworkManager::NetworkSettings NetworkManager::getSettings() const
{
    return m_settings;
}

NetworkManager::NetworkSettings NetworkManager::loadSettings()
{
    NetworkSettings settings;
    const std::unique_ptr<XmlDocument> doc = loadXml();
    if (!doc)
        return settings;

    const XmlElement root = doc->docElement();
    const auto value = [&root](const QString &name) {
        return root.getElementByPath({ QStringLiteral("Proxy"), name });
    };
    settings.type = typeFromWord(value(QStringLiteral("Type")).getTextValue());
    settings.server = value(QStringLiteral("Server")).getTextValue();
    const int port = value(QStringLiteral("Port")).getIntValue(0);
    settings.port = port >= 0 && port <= 65535 ? quint16(port) : 0;
    settings.bypass = value(QStringLiteral("Bypass")).getTextValue();
    settings.pacUrl = value(QStringLiteral("PacUrl")).getTextValue();
    settings.username = value(QStringLiteral("Username")).getTextValue();
    settings.password = aes(value(QStringLiteral("Password")).getTextValue(), false);
    return settings;
}

void NetworkManager::saveSettings(NetworkSettings settings)
{
    std::unique_ptr<XmlDocument> doc = loadXml();
    if (!doc) {
        Result<XmlDocument *> empty = XmlDocument::newInstance(QByteArray());
        if (empty.isError()) {
            qWarning().noquote() << empty.trace();
            return;
        }
        doc.reset(empty.value);
    }

    const Result<> changed = kavlo::utils::catchExceptions<void>([&]() -> Result<> {
        XmlElement root = doc->createOrGetDocElement(NS_NETWORK, QStringLiteral("NetworkSettings"));
        XmlElement proxy = getOrCreateElm(root, QStringLiteral("Proxy"), XmlElement());
        if (proxy.isNull())
            return failure(LOC, QStringLiteral("Could not create the Proxy element"));
        const QList<std::pair<QString, QString>> values{
            { QStringLiteral("Type"), typeWord(settings.type) },
            { QStringLiteral("Server"), settings.server },
            { QStringLiteral("Port"), QString::number(settings.port) },
            { QStringLiteral("Bypass"), settings.bypass },
            { QStringLiteral("PacUrl"), settings.pacUrl },
            { QStringLiteral("Username"), settings.username },
            { QStringLiteral("Password"), aes(settings.password, true) },
        };
        XmlElement previous;
        for (const auto &[name, text] : values) {
            XmlElement element = getOrCreateElm(proxy, name, previous);
            if (element.isNull())
                return failure(LOC, QStringLiteral("Could not create the element ") + name);
            element.setTextValue(text);
            previous = element;
        }
        return success();
    });
    if (changed.isError()) {
        qWarning().noquote() << changed.trace();
        return;
    }
    writeAtomically(*doc, fileConfig());
}

bool NetworkManager::applySettings(NetworkSettings settings)
{
    // Building a PAC factory runs the event loop while the script arrives, and a handler run meanwhile may
    // apply newer settings or cancel; the newest call wins, so a factory finished after it is dropped. An
    // older call still waiting for its script loses now, and its fetch ends.
    cancelApply();
    const quint64 ticket = m_applyTicket;
    auto *factory = new NetworkProxyFactory(settings);
    if (ticket != m_applyTicket) {
        delete factory;
        return false;
    }
    m_settings = std::move(settings);
    // Qt takes the new factory and deletes the one it replaces.
    QNetworkProxyFactory::setApplicationProxyFactory(factory);
    return true;
}

void NetworkManager::cancelApply()
{
    ++m_applyTicket;
    emit applyCancelled();
}

void NetworkManager::applySettingsFromConfig()
{
    applySettings(loadSettings());
}
