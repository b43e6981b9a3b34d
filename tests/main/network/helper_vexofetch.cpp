// Child process for the descriptor retrieval tests: a second launcher process that fetches one web URL
// through VexoManager (on a worker thread, as the launcher does) and prints the outcome. Uses the
// HOME, and so the database, of the test that starts it.
#include "descriptor/xml/xmldocument.h"
#include "network/vexomanager.h"
#include "workerthread.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2 || XmlDocument::init().isError())
        return 2;
    const QUrl url(QString::fromLocal8Bit(argv[1]));
    QString out;
    kavlo::test::runOnWorkerThread([&] {
        const VexoManager::DownloadResult r = VexoManager::instance()->getOnlineVexoFileByWebUrl(url);
        if (r.result.isSuccess())
            out = QStringLiteral("ok %1 %2\n").arg(r.result.value->id(), r.result.value->version().toString());
        else
            out = QStringLiteral("failed %1\n").arg(r.result.findUserMessage().toString());
        out += r.cachedFile ? QStringLiteral("cached\n") : QStringLiteral("no cached\n");
    });
    std::fputs(out.toUtf8().constData(), stdout);
    return 0;
}
