// Stands in for a launched application. Its arguments are recorded as they come, so what it does is told
// by environment variables instead (the launcher passes its own environment on):
//   KAVLO_TESTAPP_RECORD        writes {"program", "arguments", "workingDir", "environment"} as JSON there
//   KAVLO_TESTAPP_STDOUT        text written to standard output
//   KAVLO_TESTAPP_ECHO_STDIN    "1": copies standard input to standard output until it ends
//   KAVLO_TESTAPP_STDERR        text written to standard error
//   KAVLO_TESTAPP_STDERR_BYTES  that many bytes more to standard error, in lines of 64
//   KAVLO_TESTAPP_CRASH         "1": dies from a signal
//   KAVLO_TESTAPP_EXIT          exit code (default 0)
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

bool record(const QString &path, int argc, char **argv)
{
    QJsonArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QJsonObject environment;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys())
        environment.insert(name, env.value(name));
    const QJsonObject root{ { QStringLiteral("program"), QString::fromLocal8Bit(argv[0]) },
        { QStringLiteral("arguments"), arguments }, { QStringLiteral("workingDir"), QDir::currentPath() },
        { QStringLiteral("environment"), environment } };
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(root).toJson()) >= 0
            && file.flush();
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    return writeAll(fd, bytes.constData(), size_t(bytes.size()));
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray recordPath = qgetenv("KAVLO_TESTAPP_RECORD");
    if (!recordPath.isEmpty() && !record(QString::fromLocal8Bit(recordPath), argc, argv))
        return 100;

    if (!writeAll(STDOUT_FILENO, qgetenv("KAVLO_TESTAPP_STDOUT")))
        return 101;
    if (qgetenv("KAVLO_TESTAPP_ECHO_STDIN") == "1") {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
            if (!writeAll(STDOUT_FILENO, buffer, size_t(n)))
                return 101;
        }
    }

    if (!writeAll(STDERR_FILENO, qgetenv("KAVLO_TESTAPP_STDERR")))
        return 102;
    qint64 bytes = qgetenv("KAVLO_TESTAPP_STDERR_BYTES").toLongLong();
    const QByteArray line = QByteArray(63, 'e') + '\n';
    for (; bytes > 0; bytes -= line.size()) {
        if (!writeAll(STDERR_FILENO, line.constData(), size_t(qMin<qint64>(bytes, line.size()))))
            return 102;
    }

    if (qgetenv("KAVLO_TESTAPP_CRASH") == "1") {
        // SIGKILL cannot be caught, not even by the sanitizers' handlers.
        ::kill(::getpid(), SIGKILL);
    }
    return qgetenv("KAVLO_TESTAPP_EXIT").toInt();
}
