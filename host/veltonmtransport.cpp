#include "veltonmtransport.h"

#include "closedchannelexception.h"
#include "critical.h"
#include "deserializer.h"
#include "foundation/errnotext.h"
#include "foundation/locations.h"
#include "hostendexception.h"
#include "ioconnection.h"
#include "logger.h"
#include "nmchannel.h"
#include "outputdrain.h"
#include "serializer.h"
#include "unixdomainsocketclient.h"
#include "unixexception.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonValue>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>
#include <QXmlStreamReader>
#include <climits>
#include <cmath>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace nm {

namespace {
const QLatin1String keyOp("op");
const QLatin1String keyArgs("args");
const QLatin1String keyValue("value");

// kavlo2's code for a failure without a code of its own; a crash reports no exit code.
constexpr int unknownErrorExitCode = 62;
// Longest text "op" that an unknown request gets back.
constexpr qsizetype maxEchoedOpLength = 256;
// Between two connection attempts while kavlo2 runs.
constexpr int connectIntervalMs = 100;

// "args"."uriList" as texts in array order; an element that is no string becomes an empty text.
QStringList uriListOf(const QJsonObject &message)
{
    QStringList uris;
    const QJsonArray list = message.value(keyArgs).toObject().value(QLatin1String("uriList")).toArray();
    for (const QJsonValue &uri : list)
        uris << uri.toString();
    return uris;
}

// kavlo2 reads options until its first positional argument: a URI that begins with "-" would be an option
// ("--uninstall") or end the URIs ("--"), and without any URI a launch token would be taken for one.
void checkUriList(const QStringList &uris, bool emptyAllowed)
{
    if (uris.isEmpty() && !emptyAllowed)
        throw std::invalid_argument("Empty URI list");
    for (const QString &uri : uris) {
        if (uri.isEmpty() || uri.startsWith(QLatin1Char('-')))
            throw std::invalid_argument("Invalid URI in the URI list");
    }
}

// Only a token of the form this host issues names an application socket.
bool isLaunchToken(const QString &text)
{
    static const QRegularExpression form(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return form.match(text).hasMatch();
}

QString exceptionText(const std::exception &exception)
{
    if (const auto *unixError = dynamic_cast<const UnixException *>(&exception)) {
        const QString system = kavlo::utils::errnoAsString(unixError->code(), true);
        return *exception.what() ? QString::fromLocal8Bit(exception.what()) + QLatin1String(": ") + system : system;
    }
    return QString::fromLocal8Bit(exception.what());
}

// Runs `work`; an exception other than the end of the host logs `warning` with its text and runs `failed`.
template <typename Work, typename Failed> void guarded(const char *warning, Work work, Failed failed)
{
    try {
        work();
        return;
    } catch (const HostEndException &) {
        throw;
    } catch (const std::exception &exception) {
        qWarning().noquote() << warning << exceptionText(exception);
    } catch (...) {
        qWarning() << warning;
    }
    failed();
}

// Where kavlo2's standard error or output goes: a file named after the host's log file, rewritten at each
// start and readable by the user alone (the output may hold page data), or the null device without a log
// file. A file that cannot be made is no reason to fail the launch.
QString captureFile(const char *suffix)
{
    if (!Logger::logFile)
        return QProcess::nullDevice();
    const QString path = Logger::logFile->fileName() + QLatin1String(suffix);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
            S_IRUSR | S_IWUSR);
    if (fd < 0)
        return QProcess::nullDevice();
    const bool privateFile = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    return privateFile ? path : QProcess::nullDevice();
}

// Starts the process and waits for its start; a program that cannot be started raises.
void startProcess(QProcess &process)
{
    process.start();
    if (!process.waitForStarted(-1))
        throw std::runtime_error(("Could not start kavlo2: " + process.errorString()).toStdString());
}

QString exitCodeOf(const QProcess &process)
{
    return VeltoNmTransport::getCodeFromExitCode(
            process.exitStatus() == QProcess::CrashExit ? unknownErrorExitCode : process.exitCode());
}
} // namespace

VeltoNmTransport &transport()
{
    static VeltoNmTransport *instance = new VeltoNmTransport;
    return *instance;
}

VeltoNmTransport::VeltoNmTransport() = default;

VeltoNmTransport::~VeltoNmTransport() = default;

template <typename T> T *VeltoNmTransport::keep(std::vector<std::unique_ptr<T>> &store, std::unique_ptr<T> object)
{
    store.push_back(std::move(object));
    return store.back().get();
}

void VeltoNmTransport::reapFinished()
{
    // The host has no event loop to notice a child's end: looking at each one collects the ended ones and closes
    // their pipes. The objects themselves are kept.
    for (const std::unique_ptr<QProcess> &process : processes) {
        if (process->state() != QProcess::NotRunning)
            process->waitForFinished(0);
    }
}

void VeltoNmTransport::onMessage(const QJsonObject &message)
{
    reapFinished();
    const QJsonValue op = message.value(keyOp);
    if (op.isDouble()) {
        onMsgData(message);
    } else if (op == QJsonValue(QStringLiteral("launch"))) {
        onMsgLaunch(message);
    } else if (op == QJsonValue(QStringLiteral("launchDetached"))) {
        onMsgLaunchDetached(message);
    } else {
        // Unknown requests are answered with their own "op", so a page can tell what this host speaks. Only a
        // short scalar is echoed: an array or object of a whole frame would come back many times larger than
        // any frame a browser takes.
        const bool echoed = op.isBool() || (op.isString() && op.toString().size() <= maxEchoedOpLength);
        writeMessage(QJsonObject{ { keyOp, echoed ? op : QJsonValue(QJsonValue::Null) } });
    }
}

void VeltoNmTransport::onMsgLaunch(const QJsonObject &message)
{
    const QJsonValue reconnectToken = message.value(keyArgs).toObject().value(QLatin1String("reconnectToken"));
    // The protocol range lies at the top level, not in "args".
    launch(uriListOf(message), reconnectToken.toString(), message.value(QLatin1String("protocolMin")).toInt(0),
            message.value(QLatin1String("protocolMax")).toInt(0));
}

void VeltoNmTransport::onMsgLaunchDetached(const QJsonObject &message)
{
    launchDetached(uriListOf(message), message.value(QLatin1String("quiet")).toBool(false), QStringList());
}

void VeltoNmTransport::launch(
        const QStringList &uriList, const QString &reconnectToken, int protocolMin, int protocolMax)
{
    client = keep(clients, std::make_unique<UnixDomainSocketClient>());
    std::unique_ptr<IoConnection> connected;

    // An application already running for the page is taken as it is, without a new start.
    if (!reconnectToken.isEmpty()) {
        guarded(
                "Reconnection failed",
                [&] {
                    if (!isLaunchToken(reconnectToken))
                        throw std::invalid_argument("Invalid reconnect token");
                    client->setAddress(reconnectToken);
                    connected = client->connect();
                },
                [] {});
    }

    QString launchToken;
    if (!connected) {
        QProcess *process = nullptr;
        bool failed = false;
        guarded(
                "Launch failed",
                [&] {
                    checkUriList(uriList, false);
                    launchToken = QUuid::createUuid().toString(QUuid::WithoutBraces);
                    process = runServer(uriList, launchToken, QStringList());
                    if (!process) {
                        sendLaunchResp(QStringLiteral("VL207"), 0, QString());
                        return;
                    }
                    // Until the application accepts or kavlo2 ends: the user may take minutes in its dialogs.
                    for (;;) {
                        if (process->waitForFinished(1) || process->state() == QProcess::NotRunning)
                            return;
                        client->setAddress(launchToken);
                        connected = client->connect();
                        if (connected)
                            return;
                        QThread::msleep(connectIntervalMs);
                    }
                },
                [&] { failed = true; });
        if (failed) {
            sendLaunchResp(QStringLiteral("VL200"), 0, QString());
            return;
        }
        if (!process)
            return;
        if (!connected) {
            // kavlo2 ended before the application accepted a connection.
            sendLaunchResp(process->exitStatus() == QProcess::CrashExit ? QStringLiteral("VL200")
                                                                        : getCodeFromExitCode(process->exitCode()),
                    0, QString());
            return;
        }
    }

    connection = keep(connections, std::move(connected));
    token = launchToken;
    serializer = keep(serializers, std::make_unique<Serializer>(connection));
    reader = nullptr;
    writerClosed = false;

    if (protocolMin == 1 && protocolMax >= 1) {
        reader = keep(deserializers,
                std::make_unique<Deserializer>(
                        connection, 1, 1, [](const QJsonObject &message) { writeMessage(message); },
                        [](const QString &code, int protocolVersion, const QString &replyToken) {
                            sendLaunchResp(code, protocolVersion, replyToken);
                        }));
        connect(reader, &QThread::finished, this, &VeltoNmTransport::onDeserializerFinished, Qt::DirectConnection);
        reader->start();
        // The host's protocol announcement; the page's reply follows the application's answer.
        serializer->serializeInteger(1);
        serializer->flush();
    } else {
        // The connection stays: later value messages still reach the application.
        sendLaunchResp(QStringLiteral("VL211"), 0, QString());
    }
}

QProcess *VeltoNmTransport::runServer(const QStringList &uriList, const QString &launchToken, const QStringList &extra)
{
    const QString path = getKavlo2Path();
    if (path.isEmpty())
        return nullptr;
    QProcess *process = keep(processes, std::make_unique<QProcess>());
    process->setProgram(path);
    process->setArguments(QStringList{ QStringLiteral("--quiet") } + uriList
            + QStringList{ QStringLiteral("--"), QStringLiteral("--velto2-token"), launchToken } + extra);
    process->setStandardErrorFile(captureFile(".err.txt"));
    // Standard input stays a pipe that the host never writes.
    OutputDrain *output = keep(drains, std::make_unique<OutputDrain>());
    output->attach(*process);
    try {
        startProcess(*process);
    } catch (...) {
        output->closeWriteEnd();
        throw;
    }
    output->closeWriteEnd();
    // The application shares kavlo2's standard output and writes one byte there once it listens.
    output->waitForReadyByte(*process);
    output->startDraining();
    return process;
}

void VeltoNmTransport::launchDetached(const QStringList &uriList, bool quiet, const QStringList &extra)
{
    guarded(
            "Launch failed",
            [&] {
                // No URI at all is allowed: kavlo2 then opens its settings window.
                checkUriList(uriList, true);
                const QString path = getKavlo2Path();
                if (path.isEmpty()) {
                    sendLaunchDetachedResp(QStringLiteral("VL207"));
                    return;
                }
                QProcess *process = keep(processes, std::make_unique<QProcess>());
                process->setProgram(path);
                process->setArguments((quiet ? QStringList{ QStringLiteral("--quiet") } : QStringList()) + uriList
                        + QStringList{ QStringLiteral("--") } + extra);
                process->setStandardInputFile(QProcess::nullDevice());
                process->setStandardOutputFile(captureFile(".out.txt"));
                process->setStandardErrorFile(captureFile(".err.txt"));
                startProcess(*process);
                // As long as kavlo2 runs, which is as long as the application it launched.
                process->waitForFinished(-1);
                sendLaunchDetachedResp(exitCodeOf(*process));
            },
            [] { sendLaunchDetachedResp(QStringLiteral("VL200")); });
}

QString VeltoNmTransport::getKavlo2Path()
{
    QString recordPath = Locations::fileInstallation(false);
    if (!QFileInfo::exists(recordPath))
        recordPath = Locations::fileInstallation(true);
    QFile record(recordPath);
    if (!record.open(QIODevice::ReadOnly))
        return QString();
    QXmlStreamReader reader(&record);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("Path"))
            continue;
        const QString path = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        if (reader.hasError() || path.trimmed().isEmpty() || !QFileInfo::exists(path))
            return QString();
        return path;
    }
    return QString();
}

void VeltoNmTransport::onMsgData(const QJsonObject &message)
{
    const QJsonValue op = message.value(keyOp);
    const double number = op.toDouble();
    if (!(number >= -2147483648.0 && number <= 2147483647.0) || number != std::trunc(number) || number == 65535)
        critical("Unexpected message op", op, message);
    const int code = int(number);
    if (!serializer)
        critical("Application not launched");
    // The application has stopped reading. What it sent before reaches the page: its reader thread forwards
    // everything and then ends the host. Without one the host ends now.
    if (writerClosed) {
        if (readerRunning())
            return;
        throw ClosedChannelException();
    }
    if (connection->isClosed())
        throw ClosedChannelException();
    try {
        writeValue(code, message);
    } catch (const ClosedChannelException &) {
        if (!readerRunning())
            throw;
        writerClosed = true;
    }
}

bool VeltoNmTransport::readerRunning() const
{
    return reader && !reader->isFinished();
}

void VeltoNmTransport::writeValue(int code, const QJsonObject &message)
{
    const QJsonValue value = message.value(keyValue);
    switch (code) {
    case int(DataType::Origin):
        if (!value.isString())
            critical("Invalid origin value");
        serializer->serializeOrigin(value.toString());
        break;
    case int(DataType::Nil): serializer->serializeNil(); break;
    case int(DataType::Boolean):
        if (!value.isBool())
            critical("Invalid boolean value", value);
        serializer->serializeBool(value.toBool());
        break;
    case int(DataType::Integer): {
        if (!value.isDouble())
            critical("Invalid integer value", value);
        const double whole = std::trunc(value.toDouble());
        serializer->serializeInteger(whole >= double(INT_MIN) && whole <= double(INT_MAX) ? qint32(whole) : INT_MIN);
        break;
    }
    case int(DataType::Long): {
        if (!value.isString())
            critical("Invalid long value", value);
        bool ok = false;
        const qint64 whole = value.toString().toLongLong(&ok, 10);
        if (!ok)
            critical("Invalid long value", value.toString());
        serializer->serializeLong(whole);
        break;
    }
    case int(DataType::Double):
        if (!value.isDouble())
            critical("Invalid double value");
        serializer->serializeDouble(value.toDouble());
        break;
    case int(DataType::Char16):
        if (!value.isString() || value.toString().size() != 1)
            critical("Invalid char value");
        serializer->serializeChar16(value.toString().at(0));
        break;
    case int(DataType::StringUtf16):
        if (!value.isString())
            critical("Invalid string value");
        serializer->serializeStringUtf16Chunk(value.toString(), message.value(QLatin1String("length")).toInt(-1));
        break;
    case int(DataType::ByteArray):
        if (!value.isString())
            critical("Invalid byte array value");
        serializer->serializeByteArrayBase64Chunk(value.toString(), message.value(QLatin1String("length")).toInt(-1));
        break;
    default:
        // A structural marker is one signed byte: a lower code would alias another in its low 8 bits.
        if (code < 0 && code >= int(DataType::ComplexType)) {
            serializer->serializeComplexType(qint8(code));
            break;
        }
        critical(("Unknown type code: " + QByteArray::number(code)).constData());
    }
    // Each value reaches the application at once.
    serializer->flush();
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
