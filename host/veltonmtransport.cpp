#include "veltonmtransport.h"

#include "critical.h"
#include "nmchannel.h"

#include <QDebug>
#include <QJsonValue>
#include <cmath>

namespace nm {

namespace {
const QLatin1String keyOp("op");
} // namespace

VeltoNmTransport &transport()
{
    static VeltoNmTransport *instance = new VeltoNmTransport;
    return *instance;
}

void VeltoNmTransport::onMessage(const QJsonObject &message)
{
    const QJsonValue op = message.value(keyOp);
    if (op.isDouble()) {
        onMsgData(message);
    } else if (op == QJsonValue(QStringLiteral("launch"))) {
        onMsgLaunch(message);
    } else if (op == QJsonValue(QStringLiteral("launchDetached"))) {
        onMsgLaunchDetached(message);
    } else {
        // Unknown requests are answered with their own "op", so a page can tell what this host speaks.
        writeMessage(QJsonObject{ { keyOp, op.isUndefined() ? QJsonValue(QJsonValue::Null) : op } });
    }
}

void VeltoNmTransport::onMsgLaunch(const QJsonObject &)
{
    // Starting kavlo2 comes with the launch transport; until then the page learns that the launch failed.
    qWarning() << "Launch failed"
               << "Launching is not available";
    sendLaunchResp(QStringLiteral("VL200"), 0, QString());
}

void VeltoNmTransport::onMsgLaunchDetached(const QJsonObject &)
{
    qWarning() << "Launch failed"
               << "Launching is not available";
    sendLaunchDetachedResp(QStringLiteral("VL200"));
}

void VeltoNmTransport::onMsgData(const QJsonObject &message)
{
    const QJsonValue op = message.value(keyOp);
    const double code = op.toDouble();
    if (!(code >= -2147483648.0 && code <= 2147483647.0) || code != std::trunc(code) || code == 65535)
        critical("Unexpected message op", op, message);
    // No application is connected before a launch has connected one.
    critical("Application not launched");
}

void VeltoNmTransport::sendLaunchResp(const QString &code, int protocolVersion, const QString &token)
{
    writeMessage(QJsonObject{ { keyOp, QStringLiteral("launch") }, { QStringLiteral("code"), code },
            { QStringLiteral("msg"), getMessageFromCode(code) }, { QStringLiteral("token"), token },
            { QStringLiteral("protocolVersion"), protocolVersion } });
}

void VeltoNmTransport::sendLaunchDetachedResp(const QString &code)
{
    writeMessage(QJsonObject{ { keyOp, QStringLiteral("launchDetached") }, { QStringLiteral("code"), code },
            { QStringLiteral("msg"), getMessageFromCode(code) } });
}

QString VeltoNmTransport::getMessageFromCode(const QString &code)
{
    static const std::pair<const char *, const char *> texts[] = {
        { "VL0", "Success" },
        { "VL200", "General error" },
        { "VL207", "Kavlo 2 installation not found" },
        { "KV0", "Success" },
        { "KV63", "Operation cancelled by user" },
        { "KV62", "Unknown error" },
        { "KV61", "Application crashed" },
        { "KV60", "No application available" },
        { "KV59", "Action not available" },
        { "KV58", "Java Runtime Enviroment not found" },
    };
    for (const auto &[known, text] : texts) {
        if (code == QLatin1String(known))
            return QString::fromLatin1(text);
    }
    if (code.startsWith(QLatin1String("KV")))
        return QStringLiteral("Kavlo exited with code: ") + code.mid(2);
    return QStringLiteral("Unknown error: ") + code;
}

QString VeltoNmTransport::getCodeFromExitCode(int exitCode)
{
    return QStringLiteral("KV") + QString::number(exitCode);
}

void VeltoNmTransport::onDeserializerFinished()
{
    closefIn();
}

} // namespace nm
