// The smallest native-messaging host: answers every frame from the browser with the same frame, and
// ends when the browser closes its input. The road test and the round-trip benchmark compare the
// whole relay with it.
#include <cstdint>
#include <cstdio>
#include <vector>

int main()
{
    std::vector<char> buffer;
    for (;;) {
        std::uint32_t length = 0;
        if (std::fread(&length, sizeof length, 1, stdin) != 1)
            return 0;
        if (length > 64u * 1024u * 1024u)
            return 2;
        buffer.resize(length);
        if (length && std::fread(buffer.data(), 1, length, stdin) != length)
            return 0;
        if (std::fwrite(&length, sizeof length, 1, stdout) != 1
                || (length && std::fwrite(buffer.data(), 1, length, stdout) != length) || std::fflush(stdout) != 0)
            return 0;
    }
}
