// Runs a fuzz target over every file of the corpus folders given as arguments, as the test suite does.
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

#if defined(__SANITIZE_ADDRESS__)
#define KAVLO_REPLAY_ASAN
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAVLO_REPLAY_ASAN
#endif
#endif

#ifdef KAVLO_REPLAY_ASAN
// libFuzzer's own limit on a single allocation (-malloc_limit_mb, 2048 by default): an input that makes a target
// allocate more is a finding there, so it fails the replay too. ASAN_OPTIONS from the environment still apply.
extern "C" const char *__asan_default_options()
{
    return "max_allocation_size_mb=2048";
}
#endif

int main(int argc, char **argv)
{
    int inputs = 0;
    // A target may change the working folder (the Safari extension works in its container's): read the corpus
    // by absolute paths.
    QStringList folders;
    for (int i = 1; i < argc; ++i)
        folders.append(QFileInfo(QFile::decodeName(argv[i])).absoluteFilePath());
    for (const QString &folder : folders) {
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
                return 1;
            }
            const QByteArray bytes = file.readAll();
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
            ++inputs;
        }
    }
    std::printf("replayed %d inputs\n", inputs);
    return inputs > 0 ? 0 : 1;
}
