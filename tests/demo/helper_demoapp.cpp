// The demo product's application: a few lines that show what the launcher handed over, then exit 0.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <unistd.h>

int main(int argc, char **argv)
{
    std::printf("Hello from the Kavlo 2 demo application.\n");
    for (int i = 1; i < argc; ++i)
        std::printf("  argument %d: %s\n", i, argv[i]);
    char folder[4096];
    if (getcwd(folder, sizeof folder))
        std::printf("  working folder: %s\n", folder);
    for (const char *name : { "KV2_VERSION", "KV2_URL", "KV2_OFFLINE" }) {
        const char *value = std::getenv(name);
        std::printf("  %s=%s\n", name, value ? value : "(not set)");
    }
    return 0;
}
