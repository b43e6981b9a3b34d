/*
 * Maps a launch token to a socket file name inside Qt's writable temporary location.
 */
#include "unixutils.h"

#include "hostendexception.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <stdexcept>

namespace nm {

QString UnixUtils::createSocketPath(const QString &address)
{
    // Without separators the address stays one name directly inside that folder.
    if (address.contains(QLatin1Char('\\')) || address.contains(QLatin1Char('/')))
        throw std::invalid_argument("Illegal character '/' or '\\' in address");
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (folder.trimmed().isEmpty() || !QFileInfo(folder).isDir())
        HostEndException::critical("Runtime directory not found");
    return QDir::toNativeSeparators(QDir(folder).absoluteFilePath(address));
}

} // namespace nm
