#pragma once

// Shared by the lock tests: the sqlite3 tool on lock.sqlite and line-based child processes.

#include "foundation/locations.h"
#include "testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace kavlo::test {

inline QString lockDatabasePath()
{
    return QDir(Locations::dirConfig()).absoluteFilePath(QStringLiteral("lock.sqlite"));
}

// Runs statements through the sqlite3 tool on lock.sqlite; its output, one row a line, columns split by "|".
inline QString lockSql(const QString &statements)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"),
            { QStringLiteral("-batch"), QStringLiteral("-cmd"), QStringLiteral(".timeout 30000"), lockDatabasePath(),
                    statements });
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0)
        qWarning() << "sqlite3 failed:" << statements << tool.readAllStandardError();
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// A text as an SQL string literal.
inline QString sqlQuoted(const QString &text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

// Rows of lock.sqlite that lock the folder key `path`.
inline int lockRowCount(const QString &path)
{
    return lockSql(QStringLiteral("SELECT count(*) FROM lock WHERE path=%1").arg(sqlQuoted(path))).toInt();
}

// The end of validity of the one row that locks `path`; invalid when there is none.
inline QDateTime lockValidTo(const QString &path)
{
    return QDateTime::fromString(
            lockSql(QStringLiteral("SELECT valid_to FROM lock WHERE path=%1").arg(sqlQuoted(path))), Qt::ISODateWithMs);
}

// Waits, checking once a second, until the row's validity differs from `previous`.
inline QDateTime waitForNewValidTo(const QString &path, const QDateTime &previous)
{
    QDateTime now = lockValidTo(path);
    for (int i = 0; i < 120 && now == previous; ++i) {
        QTest::qWait(1000);
        now = lockValidTo(path);
    }
    return now;
}

// The id and the key of the lock holder helper's answer "use ok <id> <key>" or "install ok <id> <key>".
inline qint64 lockIdFrom(const QString &line)
{
    return line.section(QLatin1Char(' '), 2, 2).toLongLong();
}
inline QString lockKeyFrom(const QString &line)
{
    return line.section(QLatin1Char(' '), 3, 3);
}

// valid_to as SQLite's own UTC text, `seconds` from now.
inline QString validToFromNow(int seconds)
{
    return QDateTime::currentDateTimeUtc().addSecs(seconds).toString(Qt::ISODateWithMs);
}

// Base of the lock test classes: the folders to lock, under a temporary root of their own.
class LockTestBase : public QObject
{
protected:
    QTemporaryDir m_root{ QDir::tempPath() + QLatin1String("/kavlo2-locks-XXXXXX") };

    QString path(const QString &name) const { return m_root.filePath(name); }

    // path(name), created with its parents.
    QString folder(const QString &name) const
    {
        QDir().mkpath(path(name));
        return path(name);
    }
};

// A child process spoken to line by line on its standard input and output.
class LineProcess
{
public:
    LineProcess()
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readOut(); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                [this] { m_err += QString::fromUtf8(m_process.readAllStandardError()); });
    }

    ~LineProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(60000))
                m_process.kill();
            m_process.waitForFinished(60000);
        }
    }

    LineProcess(const LineProcess &) = delete;
    LineProcess &operator=(const LineProcess &) = delete;

    // A program with HOME replaced by `home` when one is given.
    bool start(const QString &program, const QStringList &arguments = {}, const QString &home = QString())
    {
        if (!home.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("HOME"), home);
            m_process.setProcessEnvironment(environment);
        }
        m_process.start(program, arguments);
        return m_process.waitForStarted(60000);
    }

    // The lock holder helper, once it takes commands.
    bool startHolder(const QString &home = QString())
    {
        return start(helperPath(QStringLiteral("helper_lockholder")), {}, home) && nextLine() == QLatin1String("ready");
    }

    // The sqlite3 tool on lock.sqlite, reading statements from standard input.
    bool startSqlite()
    {
        m_process.start(QStringLiteral("sqlite3"), { QStringLiteral("-batch"), lockDatabasePath() });
        return m_process.waitForStarted(60000);
    }

    void send(const QStringList &fields)
    {
        m_process.write((fields.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8());
        m_process.waitForBytesWritten(10000);
    }

    // The next line of standard output, or a null string when none arrives within the time.
    QString nextLine(int timeoutMs = 120000)
    {
        (void)QTest::qWaitFor(
                [this] { return !m_lines.isEmpty() || m_process.state() == QProcess::NotRunning; }, timeoutMs);
        readOut();
        return m_lines.isEmpty() ? QString() : m_lines.takeFirst();
    }

    // Lines that arrived but were not taken yet.
    QStringList pendingLines()
    {
        QCoreApplication::processEvents();
        return m_lines;
    }

    QString errorOutput()
    {
        QCoreApplication::processEvents();
        return m_err;
    }

    // Closes standard input and waits for the end; true for a normal exit with code 0.
    bool finish()
    {
        m_process.closeWriteChannel();
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(120000))
            return false;
        readOut();
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(60000);
    }

private:
    void readOut()
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        qsizetype end;
        while ((end = m_out.indexOf(QLatin1Char('\n'))) >= 0) {
            m_lines.append(m_out.left(end));
            m_out.remove(0, end + 1);
        }
    }

    QProcess m_process;
    QString m_out;
    QString m_err;
    QStringList m_lines;
};

} // namespace kavlo::test
