/*
 * Declares FileError, which pairs an English developer text with a translated user message, and
 * the kavlo::utils helpers that name Qt file errors and read errno. The builders named Now read
 * errno themselves, while fromPosix takes the number from its caller.
 */
#pragma once

#include "foundation/errnotext.h"
#include "foundation/usermessage.h"

#include <QFileDevice>
#include <QString>

class QIODevice;

// Outcome of a failed file or operating-system call on a path.
class FileError
{
public:
    // A default FileError is null, with empty texts; the other two constructors make a non-null
    // one.
    FileError();
    FileError(const QString &devMessage, const UserMessage &userMessage);
    // Composes both texts from the path, kind and reason. A non-empty userMessage replaces the
    // text the kind would give, and the errno sentence is appended either way.
    FileError(const QString &path, int errnoCode, QFileDevice::FileError kind, const QString &reason,
            const QString &devPrefix, const UserMessage &userMessage);

    QString devMessage() const { return m_devMessage; }
    UserMessage userMessage() const { return m_userMessage; }
    bool isNull() const { return m_null; }

    // Each builder reads errno as it is called: call it right after the failed call.
    static FileError fromQtNow(
            const QFileDevice &file, const QString &devPrefix, const UserMessage &userMessage = UserMessage());
    static FileError fromQtNow(
            const QIODevice &device, const QString &devPrefix, const UserMessage &userMessage = UserMessage());
    static FileError fromOsNow(const QString &path, const QString &devPrefix, QFileDevice::FileError kind,
            const UserMessage &userMessage = UserMessage());
    static FileError fromOsNow(
            const QString &path, const QString &devPrefix, const UserMessage &userMessage = UserMessage());
    static FileError fromPosix(const QString &path, int errnoCode, const QString &devPrefix,
            QFileDevice::FileError kind, const UserMessage &userMessage = UserMessage());
    static FileError fromPosix(const QString &path, int errnoCode, const QString &devPrefix,
            const UserMessage &userMessage = UserMessage());

private:
    // Set only by the constructors; isNull() reports it.
    bool m_null;
    QString m_devMessage;
    UserMessage m_userMessage;
};

namespace kavlo::utils {
QString qtErrorAsString(QFileDevice::FileError error);
qint64 osErrorAsCode();
QString osErrorAsString(qint64 code, bool textOnly);
QString osErrorAsString(bool textOnly);
int osErrorAsErrno();
int osErrorAsErrno(qint64 code);
} // namespace kavlo::utils
