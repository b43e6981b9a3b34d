// Stands in for a program that kavlo2Outer or the desktop starts: appends its arguments (without the
// program path) as one JSON array line to the file named like itself plus ".args", then exits with 0.
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 2;
    self[length] = '\0';
    QJsonArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QByteArray line = QJsonDocument(arguments).toJson(QJsonDocument::Compact) + '\n';
    const QByteArray path = QByteArray(self) + ".args";
    // One write of a whole line in append mode: a reader never sees half of it.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, line.constData(), size_t(line.size())) != line.size())
        return 3;
    ::close(fd);
    return 0;
}
