// Connects to a rendezvous socket as a host would, by the file name from inside its folder, and waits for
// the other side. Exit 0: the listener closed the connection; 1: it sent bytes; 2: no connection;
// 3: the connection stayed open for 10 s.
#include <QByteArray>
#include <QFileInfo>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const QFileInfo info(QString::fromLocal8Bit(argv[1]));
    if (::chdir(info.absolutePath().toLocal8Bit().constData()) != 0)
        return 2;
    const QByteArray name = info.fileName().toLocal8Bit();
    struct sockaddr_un address
    { };
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return 2;
    pollfd wait{ fd, POLLIN, 0 };
    if (::poll(&wait, 1, 10000) <= 0)
        return 3;
    char byte;
    return ::recv(fd, &byte, 1, 0) == 0 ? 0 : 1;
}
