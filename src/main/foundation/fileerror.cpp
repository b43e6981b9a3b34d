/*
 * Builds FileError values from a failed file or system call. Each value holds two texts. The
 * developer text is in English and names the Qt error kind, the native path and the reason. The
 * user text is translated and chosen by the kind, with a sentence for known errno values appended.
 * The fromQtNow, fromOsNow and fromPosix builders differ only in where the reason text and error
 * number come from, and all end in the full constructor. The kavlo::utils helpers name Qt file
 * error kinds and read or convert the current errno.
 */
#include "foundation/fileerror.h"

#include <QCoreApplication>
#include <QDir>
#include <cerrno>
#include <cstring>

namespace {

// The texts are marked with QT_TRANSLATE_NOOP for the translation tools and translated below in
// the "FileError" context. Kinds without a text of their own get the general one from default.
QString userTextForKind(QFileDevice::FileError kind, const QString &path)
{
    const char *source = nullptr;
    switch (kind) {
    case QFileDevice::ReadError: source = QT_TRANSLATE_NOOP("FileError", "Čítanie zo súboru \"%1\" zlyhalo."); break;
    case QFileDevice::WriteError: source = QT_TRANSLATE_NOOP("FileError", "Zápis do súboru \"%1\" zlyhal."); break;
    case QFileDevice::OpenError: source = QT_TRANSLATE_NOOP("FileError", "Nepodarilo sa otvoriť súbor \"%1\"."); break;
    case QFileDevice::RemoveError:
        source = QT_TRANSLATE_NOOP("FileError", "Nepodarilo sa odstrániť súbor \"%1\".");
        break;
    case QFileDevice::RenameError:
        source = QT_TRANSLATE_NOOP("FileError", "Nepodarilo sa premenovať súbor \"%1\".");
        break;
    case QFileDevice::CopyError:
        source = QT_TRANSLATE_NOOP("FileError", "Nepodarilo sa skopírovať súbor \"%1\".");
        break;
    default: source = QT_TRANSLATE_NOOP("FileError", "Práca so súborom \"%1\" zlyhala."); break;
    }
    // %1 is filled with the path, already in native separators from the constructor.
    return QCoreApplication::translate("FileError", source).arg(path);
}

// Each text begins with a blank because it is appended straight after the user text. EPERM and
// EACCES share one text, and an errno without a text adds nothing.
QString reasonForErrno(int code)
{
    const char *source = nullptr;
    switch (code) {
    case EPERM:
    case EACCES: source = QT_TRANSLATE_NOOP("FileError", " Dôvod: Prístup odmietnutý."); break;
    case ENOENT: source = QT_TRANSLATE_NOOP("FileError", " Dôvod: Súbor alebo adresár nebol nájdený."); break;
    case EEXIST: source = QT_TRANSLATE_NOOP("FileError", " Dôvod: Súbor alebo adresár už existuje."); break;
    case EINVAL: source = QT_TRANSLATE_NOOP("FileError", " Dôvod: Neplatný názov súboru alebo adresára."); break;
    case ETXTBSY: source = QT_TRANSLATE_NOOP("FileError", " Dôvod: Súbor je používaný iným procesom."); break;
    case ENOSPC: source = QT_TRANSLATE_NOOP("FileError", " Dôvod: Nedostatok voľného miesta."); break;
    case EROFS: source = QT_TRANSLATE_NOOP("FileError", " Dôvod: Súbor je len na čítanie."); break;
    default: return QString();
    }
    return QCoreApplication::translate("FileError", source);
}

} // namespace

// Only this constructor makes a null error; both others set m_null to false.
FileError::FileError() : m_null(true)
{ }

FileError::FileError(const QString &devMessage, const UserMessage &userMessage)
    : m_null(false), m_devMessage(devMessage), m_userMessage(userMessage)
{ }

FileError::FileError(const QString &path, int errnoCode, QFileDevice::FileError kind, const QString &reason,
        const QString &devPrefix, const UserMessage &userMessage)
    : m_null(false)
{
    const QString nativePath = QDir::toNativeSeparators(path);
    // A prefix that is blank after trimming adds nothing; " Save " becomes "Save: " ahead of the
    // text.
    const QString prefix = devPrefix.trimmed();
    if (!prefix.isEmpty())
        m_devMessage = prefix + QLatin1String(": ");
    // One pass over the placeholders: a "%2" inside the path or reason stays as it is.
    m_devMessage += QStringLiteral("%1 occured on file \"%2\". Reason: %3")
                            .arg(kavlo::utils::qtErrorAsString(kind), nativePath, reason);

    // A caller's user message replaces the kind's text, but the errno reason is still appended to
    // it.
    m_userMessage = userMessage.isEmpty() ? UserMessage(userTextForKind(kind, nativePath), QString()) : userMessage;
    m_userMessage += reasonForErrno(errnoCode);
}

FileError FileError::fromQtNow(const QFileDevice &file, const QString &devPrefix, const UserMessage &userMessage)
{
    const QString path = file.fileName();
    // errno is copied before error(), errorString() and the constructor run, so their own calls
    // cannot change the value used.
    const int code = errno;
    return FileError(path, code, file.error(), file.errorString(), devPrefix, userMessage);
}

FileError FileError::fromQtNow(const QIODevice &device, const QString &devPrefix, const UserMessage &userMessage)
{
    // A QFileDevice goes to the file overload to get its path. Any other device reports the path
    // "Unknown file" with an unspecified kind.
    if (const auto *file = qobject_cast<const QFileDevice *>(&device))
        return fromQtNow(*file, devPrefix, userMessage);
    const int code = errno;
    return FileError(QStringLiteral("Unknown file"), code, QFileDevice::UnspecifiedError, device.errorString(),
            devPrefix, userMessage);
}

FileError FileError::fromOsNow(
        const QString &path, const QString &devPrefix, QFileDevice::FileError kind, const UserMessage &userMessage)
{
    const int code = errno;
    // The reason is the system's English text with the number in hexadecimal, from errnoAsString.
    return FileError(path, code, kind, kavlo::utils::osErrorAsString(code, false), devPrefix, userMessage);
}

FileError FileError::fromOsNow(const QString &path, const QString &devPrefix, const UserMessage &userMessage)
{
    return fromOsNow(path, devPrefix, QFileDevice::UnspecifiedError, userMessage);
}

FileError FileError::fromPosix(const QString &path, int errnoCode, const QString &devPrefix,
        QFileDevice::FileError kind, const UserMessage &userMessage)
{
    // The code comes from the caller instead of errno, for calls that return their error number.
    return FileError(path, errnoCode, kind, kavlo::utils::errnoAsString(errnoCode, false), devPrefix, userMessage);
}

FileError FileError::fromPosix(
        const QString &path, int errnoCode, const QString &devPrefix, const UserMessage &userMessage)
{
    return fromPosix(path, errnoCode, devPrefix, QFileDevice::UnspecifiedError, userMessage);
}

namespace kavlo::utils {

// Each enumerator has a case; a value outside them ends in "Unknown Error".
QString qtErrorAsString(QFileDevice::FileError error)
{
    switch (error) {
    case QFileDevice::NoError: return QStringLiteral("No Error");
    case QFileDevice::ReadError: return QStringLiteral("Read Error");
    case QFileDevice::WriteError: return QStringLiteral("Write Error");
    case QFileDevice::FatalError: return QStringLiteral("Fatal Error");
    case QFileDevice::ResourceError: return QStringLiteral("Resource Error");
    case QFileDevice::OpenError: return QStringLiteral("Open Error");
    case QFileDevice::AbortError: return QStringLiteral("Abort Error");
    case QFileDevice::TimeOutError: return QStringLiteral("TimeOut Error");
    case QFileDevice::UnspecifiedError: return QStringLiteral("Unspecified Error");
    case QFileDevice::RemoveError: return QStringLiteral("Remove Error");
    case QFileDevice::RenameError: return QStringLiteral("Rename Error");
    case QFileDevice::PositionError: return QStringLiteral("Position Error");
    case QFileDevice::ResizeError: return QStringLiteral("Resize Error");
    case QFileDevice::PermissionsError: return QStringLiteral("Permissions Error");
    case QFileDevice::CopyError: return QStringLiteral("Copy Error");
    }
    return QStringLiteral("Unknown Error");
}

qint64 osErrorAsCode()
{
    return errno;
}

QString osErrorAsString(qint64 code, bool textOnly)
{
    return errnoAsString(static_cast<int>(code), textOnly);
}

QString osErrorAsString(bool textOnly)
{
    const qint64 code = osErrorAsCode();
    return osErrorAsString(code, textOnly);
}

int osErrorAsErrno()
{
    return errno;
}

// The qint64 codes are errno values, narrowed back to int here and in osErrorAsString.
int osErrorAsErrno(qint64 code)
{
    return static_cast<int>(code);
}

} // namespace kavlo::utils
