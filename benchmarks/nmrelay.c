/* The yardstick of the host's round trip: a relay that only copies bytes between the page's channel and an
 * application's socket, both ways, translating nothing. Usage: nmrelay CHANNEL_SOCKET APPLICATION_SOCKET */
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static int connectTo(const char *path)
{
    struct sockaddr_un address;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || strlen(path) >= sizeof address.sun_path)
        return -1;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, path);
    if (connect(fd, (const struct sockaddr *)&address, sizeof address) != 0)
        return -1;
    return fd;
}

/* Moves what is there from one socket to the other; 0 at the end of either. */
static int copy(int from, int to)
{
    static char buffer[65536];
    ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
        return 1;
    if (got <= 0)
        return 0;
    for (ssize_t done = 0; done < got;) {
        ssize_t sent = send(to, buffer + done, (size_t)(got - done), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return 0;
        done += sent;
    }
    return 1;
}

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    int channel = connectTo(argv[1]);
    int application = connectTo(argv[2]);
    if (channel < 0 || application < 0)
        return 3;
    struct pollfd entries[2] = { { channel, POLLIN, 0 }, { application, POLLIN, 0 } };
    for (;;) {
        if (poll(entries, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 4;
        }
        if (entries[0].revents && !copy(channel, application))
            return 0;
        if (entries[1].revents && !copy(application, channel))
            return 0;
    }
}
