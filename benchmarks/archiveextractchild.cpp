// bench_archiveextract's extracting side: unpacks one archive with ArchiveExtractor and prints how long extract()
// took, in nanoseconds. It loads the launcher's libraries (kavlo2core's), which takes some 30 to 50 ms and 28 MiB
// before anything is unpacked; the launcher has them loaded when it extracts.
#include "install/archiveextractor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <archive.zip> <folder>\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    QElapsedTimer timer;
    timer.start();
    ArchiveExtractor extractor(QFile::decodeName(argv[1]));
    const Result<> extracted = extractor.extract(QDir(QFile::decodeName(argv[2])));
    const qint64 nanoseconds = timer.nsecsElapsed();
    if (extracted.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(extracted.trace()));
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(nanoseconds));
    return 0;
}
