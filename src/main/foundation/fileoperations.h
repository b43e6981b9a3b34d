#pragma once

#include "foundation/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <string>

// Renames `source` to `target`, retrying once a second (up to 30 attempts) while the source is
// still there and the target is not; a busy or not yet existing parent so gets its chance.
bool dirRename(QDir &source, QDir target);

// Copies the tree below `source` into `target`. Links are recreated with their own target text;
// hidden entries and dangling links are not copied; an existing target file stops the copy. Files and the
// folders below `target` get the modes of their sources, a folder once its content is copied; `target`
// itself keeps its own (the caller's to set).
Result<> dirCopy(QDir source, QDir target);

// The whole target text of the symbolic link at `path`, or a null string when it is no link.
QString symLinkTarget(QString path);

// Absolute path with "." and ".." resolved but symbolic links kept: the key of a folder lock.
QString getCanonicalDirPath(const QString &path);

// Deletes the entry at `path` with everything below it. Links are unlinked, never followed, at the top and
// below; folders are made readable, writable and searchable by their owner before they are emptied, so that
// read-only trees unpacked from archives go too (the mode changes only on a folder opened without following
// links). Any depth can be removed: only the folder being emptied is held open. Goes on past entries it
// cannot delete and is true when nothing remains; a missing entry counts as deleted. An empty path is refused
// (false): to Qt it would mean the working folder.
bool removeTree(const QString &path);

// Flushes the file system that holds `path` to disk (one call, not one per file).
bool syncFileSystem(const QString &path);

// A leftover of an interrupted installation (".tmp" older than a day) or removal (".del").
bool isStaleTempFile(QString path);
bool isStaleTempFile(const QString &path, const QDateTime &now);
// The rule itself: the birth time when known, else the modification time; an unknown time is not stale.
bool isStaleTempFile(
        const QString &path, const QDateTime &birthTime, const QDateTime &modificationTime, const QDateTime &now);

namespace kavlo::utils {
// Called by removeTree with a folder's name after the folder was examined and before it is opened, so that
// tests can swap the entry at that very moment; none by default.
void setRemoveTreeProbe(void (*probe)(const char *name));

// Paths for libraries that take 8-bit or wide file names.
QByteArray nativeFilename(const QString &path);
QByteArray nativeFilename(const QFile &file);
std::wstring nativeFilenameW(const QString &path);
std::wstring nativeFilenameW(const QFile &file);
} // namespace kavlo::utils
