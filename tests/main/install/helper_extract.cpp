// Extracts one archive, for tests that run the extraction as another user (root ignores permissions).
//
//   helper_extract <archive> <target folder>
// Exits with 0 on success; on failure prints the failure's trace to standard error and exits with 1.

#include "install/archiveextractor.h"

#include <QCoreApplication>
#include <iostream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::cerr << "usage: helper_extract <archive> <target folder>\n";
        return 2;
    }
    ArchiveExtractor extractor(arguments.at(1));
    const Result<> extracted = extractor.extract(QDir(arguments.at(2)));
    if (extracted.isError()) {
        std::cerr << extracted.trace().toStdString();
        return 1;
    }
    return 0;
}
