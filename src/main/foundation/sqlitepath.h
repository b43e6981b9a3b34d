#pragma once

#include <QString>

// How to name an SQLite file to Qt's SQLite driver so that it opens whatever the length of its folder's path.
// SQLite's Unix layer makes every name absolute, follows links, and refuses a result longer than 512 bytes, while
// Linux allows 4096: a long home folder would keep the launcher from opening its databases at all. Such a file is
// reached through an open descriptor of its folder instead ("/proc/self/fd/N/name"), with an SQLite file layer
// that takes that name as it stands; SQLite puts its journal files beside it, in the same folder.
class SqlitePath
{
public:
    struct Name
    {
        QString databaseName; // for QSqlDatabase::setDatabaseName, or a URI for ATTACH on such a connection
        QString connectOptions; // to add to the connection's own; empty for an ordinary path
    };

    // `path`: the file's absolute path. Short paths are named as they are.
    static Name forFile(const QString &path);
    // The connection's options with those that `name` needs.
    static QString withOptions(const QString &options, const Name &name);

    // The longest path SQLite's Unix layer takes, its journals' names included.
    static constexpr int MaxSqlitePathBytes = 512;
};
