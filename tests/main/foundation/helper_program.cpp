// A child process for the process-helper tests:
//   helper_program exit <code>           exits with the code
//   helper_program crash                 dies from a signal
//   helper_program args <file> [arg...]  writes each argument on its own line to the file, exits 0
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "exit") == 0)
        return std::atoi(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "crash") == 0) {
        // SIGKILL cannot be caught, not even by the sanitizers' handlers.
        ::kill(::getpid(), SIGKILL);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "args") == 0) {
        FILE *out = std::fopen(argv[2], "w");
        if (!out)
            return 2;
        for (int i = 3; i < argc; ++i)
            std::fprintf(out, "%s\n", argv[i]);
        std::fclose(out);
        return 0;
    }
    return 100;
}
