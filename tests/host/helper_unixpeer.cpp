// A process that listens on a Unix-domain socket, as a launched application does: binds the path given
// (under umask 077), prints "ready", accepts one connection and then, by mode, echoes what arrives ("echo")
// or holds the connection ("hold"), until its standard input closes.
#include <QByteArray>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    ::umask(077);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[1], sizeof(address.sun_path) - 1);
    ::unlink(argv[1]);
    if (listener < 0 || ::bind(listener, reinterpret_cast<struct sockaddr *>(&address), sizeof(address)) != 0
            || ::listen(listener, 1) != 0) {
        std::perror("listen");
        return 3;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0)
        return 4;
    if (std::strcmp(argv[2], "echo") == 0) {
        QByteArray buffer(65536, '\0');
        for (;;) {
            const long received = ::recv(connection, buffer.data(), buffer.size(), 0);
            if (received <= 0)
                break;
            for (long sent = 0; sent < received;) {
                const long n = ::send(connection, buffer.constData() + sent, received - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return 5;
                sent += n;
            }
        }
    } else {
        char byte;
        while (::read(0, &byte, 1) > 0) { }
    }
    ::close(connection);
    ::unlink(argv[1]);
    return 0;
}
