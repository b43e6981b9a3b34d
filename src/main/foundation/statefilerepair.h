#pragma once

#include "foundation/result.h"

#include <QLockFile>
#include <QString>
#include <QStringList>
#include <memory>

class QSqlDatabase;
class QSqlError;

// The launcher's own SQLite files (the lock database, the per-user database) hold only what can be rebuilt.
// When SQLite finds one damaged, it is moved aside, keeping one copy for diagnosis, and made anew. The repair
// of a file is done by one process at a time, guarded by a lock file beside it.
class StateFileRepair
{
public:
    // Holds the repair of `path` for this process while alive: other processes wait up to `waitMs`.
    explicit StateFileRepair(const QString &path, int waitMs = 60000);
    ~StateFileRepair();
    StateFileRepair(const StateFileRepair &) = delete;
    StateFileRepair &operator=(const StateFileRepair &) = delete;

    // Whether this process holds the repair; without it nothing may be moved.
    bool isHeld() const;

    // Moves the file, and the journal files SQLite keeps beside it, to the path of the diagnostic copy
    // (replacing an earlier copy). Nothing is left at `path`. Only while held.
    Result<> moveAside();

    // Where the damaged file is kept: `path` + ".damaged".
    static QString damagedCopyPath(const QString &path);
    // SQLite's own verdict that a file is damaged: it is no database, or its content is corrupt.
    static bool isDamage(const QSqlError &error);
    // Why something that is not a regular file lies at `path` (a folder, say); empty when none does.
    static QString notAFile(const QString &path);
    // Why the table of the open database (in the attached schema `schema`) cannot serve: SQLite finds it
    // damaged, or it lacks a column of `columns`, or its primary key is not the column `key` (of the declared
    // type `keyType` when one is given). Empty when it serves, or fails for a passing reason (another
    // connection's lock, say). Reads the whole table, so a file cut short shows here.
    static QString tableDamage(const QSqlDatabase &database, const QString &table, const QStringList &columns,
            const QString &key, const QString &keyType = QString(), const QString &schema = QStringLiteral("main"));

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_guard;
};
