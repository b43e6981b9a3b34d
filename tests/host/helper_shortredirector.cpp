// velto2Nm's redirector with a host wait of the milliseconds given, so that its time-out can be seen
// without waiting a minute. Set up as velto2Nm's main sets it up.
#include "logger.h"
#include "nmchannel.h"
#include "processend.h"
#include "redirector.h"

#include <QCoreApplication>
#include <csignal>

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    nm::fIn = stdin;
    nm::fOut = stdout;
    nm::Logger::installMessageHandler();
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    nm::endProcess(nm::runSocketRedirector(QByteArray(argv[1]).toInt()));
}
