// A host for the Safari stand-in's end-to-end tests: helper_sfechohost --unix <path> connects to the
// rendezvous socket as the host does (from the socket's folder, by file name) and answers every frame with
// {"op": "echo", "jSeq": n, "request": <the frame's object>} until the other side closes.
#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool readExactly(int fd, char *into, qsizetype count)
{
    while (count > 0) {
        const ssize_t got = ::read(fd, into, size_t(count));
        if (got <= 0)
            return false;
        into += got;
        count -= got;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3 || arguments[1] != QStringLiteral("--unix"))
        return 2;
    const QFileInfo socketFile(arguments[2]);
    if (::chdir(socketFile.absolutePath().toLocal8Bit().constData()) != 0)
        return 3;
    const QByteArray name = socketFile.fileName().toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), std::min<size_t>(name.size(), sizeof address.sun_path - 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return 4;
    for (int jSeq = 0;; ++jSeq) {
        qint32 length = 0;
        if (!readExactly(fd, reinterpret_cast<char *>(&length), sizeof length) || length < 0)
            return 0;
        QByteArray payload(length, Qt::Uninitialized);
        if (!readExactly(fd, payload.data(), length))
            return 0;
        const QJsonObject answer{ { "op", "echo" }, { "jSeq", jSeq },
            { "request", QJsonDocument::fromJson(payload).object() } };
        const QByteArray json = QJsonDocument(answer).toJson(QJsonDocument::Compact);
        const qint32 answerLength = qint32(json.size());
        if (::write(fd, &answerLength, sizeof answerLength) != sizeof answerLength
                || ::write(fd, json.constData(), size_t(json.size())) != json.size())
            return 5;
    }
}
