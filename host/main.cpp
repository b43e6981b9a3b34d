#include "logger.h"
#include "nmchannel.h"
#include "processend.h"
#include "redirector.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>
#include <csignal>

namespace {

// The rendezvous socket's path, or empty for the redirector. Options end at the first positional
// argument; unknown options, positional arguments and parse errors are ignored (browsers add their own).
QString unixSocketPath(QStringList arguments)
{
    arguments.removeIf([](const QString &argument) { return argument.startsWith(QLatin1String("-psn_")); });
    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption unixOption(QStringLiteral("unix"),
            QStringLiteral("Adresa Unix domain socketu, ktory sa pouzije namiesto stdin/stdout"),
            QStringLiteral("unix"));
    parser.addOption(unixOption);
    parser.parse(arguments);
    return parser.value(unixOption).trimmed();
}

} // namespace

int main(int argc, char **argv)
{
    // A page that goes away must give a write error, not death by a signal. Started programs may have
    // been given the default disposition back.
    std::signal(SIGPIPE, SIG_IGN);
    nm::fIn = stdin;
    nm::fOut = stdout;
    nm::Logger::installMessageHandler();
    // No GUI: a browser may start the host without a display.
    QCoreApplication app(argc, argv);
    qInfo() << "Starting NM ... " << QCoreApplication::arguments();

    const QString path = unixSocketPath(QCoreApplication::arguments());
    // The relay thread is never joined: the redirector ends like the host, by ending the process.
    if (path.isEmpty())
        nm::endProcess(nm::runSocketRedirector());

    const nm::UnixSocketStreams streams = nm::openUnixSocket(path);
    nm::fIn = streams.in;
    nm::fOut = streams.out;
    nm::connected.store(true);
    nm::run();
}
