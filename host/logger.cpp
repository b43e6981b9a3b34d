#include "logger.h"

#include "foundation/locations.h"
#include "hostendexception.h"
#include "nmchannel.h"
#include "processend.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMutexLocker>
#include <QTime>
#include <cstdio>

namespace nm {

QFile *Logger::logFile = nullptr;

namespace {
QString levelLetter(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("D");
    case QtInfoMsg: return QStringLiteral("I");
    case QtWarningMsg: return QStringLiteral("W");
    case QtCriticalMsg: return QStringLiteral("C");
    case QtFatalMsg: return QStringLiteral("F");
    }
    return QStringLiteral("U");
}
} // namespace

void Logger::installMessageHandler()
{
    const QString folder = Locations::dirLog();
    if (QFileInfo(folder).isDir()) {
        const QString name = QDateTime::currentDateTime().toString(u"yyyyMMdd_hhmmss") + QLatin1Char('_')
                + QString::number(QCoreApplication::applicationPid()) + QLatin1String("-nm.txt");
        logFile = new QFile(folder + QLatin1Char('/') + name);
    }
    qInstallMessageHandler(messageHandler);
}

void Logger::messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QMutexLocker locker(&channelLock());
    const QString line = formatMessage(levelLetter(type), context, message);

    const QByteArray local = line.toLocal8Bit();
    std::fwrite(local.constData(), 1, size_t(local.size()), stderr);
    std::fflush(stderr);

    // A line of a failing channel write must not go back into that channel.
    if (connected.load() && !insideChannelWrite()) {
        const QJsonObject forwarded{ { QStringLiteral("op"), QStringLiteral("log") },
            { QStringLiteral("msg"), forwardedLine(line) } };
        if (endByException()) {
            // Nothing may unwind through Qt's logging; the caller of a critical line ends by itself.
            try {
                writeMessage(forwarded);
            } catch (const HostEndException &) { }
        } else {
            writeMessage(forwarded);
        }
    }

    // Page data may show up in the log: the file is the user's alone.
    if (logFile
            && logFile->open(
                    QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        logFile->write(line.toUtf8());
        logFile->close();
    }

    if ((type == QtCriticalMsg || type == QtFatalMsg) && !endByException())
        endProcess(-1);
}

QString Logger::formatMessage(const QString &letter, const QMessageLogContext &context, const QString &message)
{
    // One pass over the pattern: placeholders inside the message stay as they are.
    return QStringLiteral("%1 [%2] %3 (%4:%5, %6)\n")
            .arg(QTime::currentTime().toString(Qt::ISODateWithMs), letter, message, QString::fromUtf8(context.file),
                    QString::number(context.line), QString::fromUtf8(context.function));
}

QString Logger::forwardedLine(const QString &line)
{
    const QByteArray utf8 = line.toUtf8();
    if (utf8.size() <= maxForwardedBytes)
        return line;
    qsizetype end = maxForwardedBytes;
    while (end > 0 && (uchar(utf8.at(end)) & 0xC0) == 0x80)
        --end;
    return QString::fromUtf8(utf8.constData(), end);
}

} // namespace nm
