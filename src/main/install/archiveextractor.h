#pragma once

#include "foundation/result.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <sys/types.h>
#include <zip.h>

// Unpacks one ZIP archive into a folder: regular files, folders and symbolic links with the permissions and
// modification times the archive records. The archive is outside input: nothing it holds may write, link,
// chmod or touch a time outside the target folder. Names that are absolute or step up with "..", paths that
// lead out through an existing link, links whose target is absolute or leads out, a file over an existing
// link, and entries of any other kind refuse the whole archive. What was written before a failure stays; the
// caller extracts into a temporary folder and owns its removal.
class ArchiveExtractor : public QObject
{
    Q_OBJECT

public:
    explicit ArchiveExtractor(const QString &zipPath, QObject *parent = nullptr);
    ~ArchiveExtractor() override;

    // Opens the archive once (later calls succeed at once); an archive with two entries of one name, or whose
    // directory does not match its entries, does not open.
    Result<> open();
    // Unpacks every entry below `target`, created when missing. Every entry is read and checked before the
    // first is written; folders get their modes and times last, deepest first, so a read-only folder takes
    // its content and writing does not move its time.
    Result<> extract(const QDir &target);
    // Total of the entries' uncompressed sizes.
    Result<qint64> uncompressedSize();

private:
    enum class Kind { File, Folder, Link };

    // One entry as read and checked before anything is written. Name and steps are filled again while the entry
    // is written.
    struct Entry
    {
        zip_uint64_t index = 0;
        QString name;
        Kind kind = Kind::File;
        mode_t mode = 0;
        bool hasTime = false;
        time_t mtime = 0;
        zip_uint64_t size = 0;
        // The name's steps below the target folder, "." steps and empty steps dropped.
        QStringList steps;
    };

    // A folder entry's mode and time, set once everything below it is written.
    struct FolderTimes
    {
        QString path;
        qsizetype depth = 0;
        mode_t mode = 0;
        bool hasTime = false;
        time_t mtime = 0;
    };

    Result<QList<Entry>> readEntries(const QString &target);
    // Refuses, as a full disk, an archive whose declared sizes do not fit the free space below `target`.
    Result<> checkFreeSpace(const QList<Entry> &entries, const QString &target);
    Result<Entry> readEntry(zip_uint64_t index, const QString &target);
    Result<> writeEntry(const Entry &entry, const QString &target, QList<FolderTimes> &folders);
    Result<> mkpath(const QString &path);
    Result<> mkfile(const QString &path, const Entry &entry, const QString &target);
    Result<> mklink(const QString &path, const QString &folder, const QString &target, const Entry &entry);
    // The entry's data, which must not exceed `limit` bytes.
    Result<QByteArray> readSmall(const Entry &entry, qint64 limit);

    template <typename T = void> Result<T> failureFromZip(const Loc &loc, const QString &text, zip_error_t *error);

    QString m_zipPath;
    // One buffer streams every file's data.
    QByteArray m_buffer;
    // Folders made so far during one extraction: name below the target -> resolved path.
    QHash<QString, QString> m_madeFolders;
    // The process's umask during one extraction, or -1 when unknown.
    int m_umask = -1;
    zip_t *m_archive = nullptr;
    zip_source_t *m_source = nullptr;
};
