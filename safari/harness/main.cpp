// The command-line form of the Safari stand-in. Each line of standard input is one page message as JSON:
//   {"page": "p1", "url": "https://portal.example/", "name": "velto2", "userInfo": {...}}
// ("url" names the page's URL when the page is first mentioned, "name" defaults to "velto2"). Each message
// that the extension dispatches to a page's script is printed as one line:
//   {"page": "p1", "name": "velto2", "userInfo": {...}}
// At the end of input every page closes all its connections; the program ends once no connection is left.
#include "acceptthread.h"
#include "fakepage.h"
#include "mainqueue.h"
#include "safariextensionhandler.h"
#include "safarithread.h"
#include "thread.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

using namespace velto2sf;

namespace {

std::mutex outputMutex;

void printLine(const QByteArray &line, FILE *stream)
{
    std::lock_guard lock(outputMutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Plays Safari for the extension: page messages as JSON lines "
                                                    "on standard input, dispatched messages on standard output."));
    parser.addHelpOption();
    const QCommandLineOption folder(QStringLiteral("container"),
            QStringLiteral("The extension's working folder (its container)."), QStringLiteral("folder"));
    const QCommandLineOption timeout(QStringLiteral("accept-timeout"),
            QStringLiteral("Milliseconds a started host has to connect."), QStringLiteral("ms"));
    parser.addOptions({ folder, timeout });
    parser.process(application);
    if (parser.isSet(folder) && !QDir::setCurrent(parser.value(folder))) {
        printLine("Cannot enter the container folder " + parser.value(folder).toLocal8Bit(), stderr);
        return 1;
    }
    if (parser.isSet(timeout))
        AcceptThread::setAcceptTimeout(parser.value(timeout).toInt());

    SafariExtensionHandler handler;
    SafariThread safari(handler);
    std::map<QString, std::shared_ptr<FakePage>> pages;

    std::thread input([&] {
        std::string text;
        while (std::getline(std::cin, text)) {
            if (text.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            QJsonParseError error{};
            const QJsonDocument line = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
            if (!line.isObject() || !line.object().value(QStringLiteral("page")).isString()) {
                printLine("Ignored a line that is no page message: " + QByteArray::fromStdString(text), stderr);
                continue;
            }
            const QJsonObject message = line.object();
            const QString id = message.value(QStringLiteral("page")).toString();
            std::shared_ptr<FakePage> &page = pages[id];
            if (!page) {
                const QJsonValue url = message.value(QStringLiteral("url"));
                page = std::make_shared<FakePage>(
                        url.isString() ? std::optional<QUrl>(QUrl(url.toString())) : std::nullopt);
                page->setListener([id](const FakePage::Message &dispatched) {
                    const QJsonObject out{ { QStringLiteral("page"), id }, { QStringLiteral("name"), dispatched.name },
                        { QStringLiteral("userInfo"), dispatched.userInfo } };
                    printLine(QJsonDocument(out).toJson(QJsonDocument::Compact), stdout);
                });
            }
            const QJsonValue userInfo = message.value(QStringLiteral("userInfo"));
            safari.deliver(message.value(QStringLiteral("name")).toString(QStringLiteral("velto2")), page,
                    userInfo.isObject() ? std::optional<QJsonObject>(userInfo.toObject()) : std::nullopt);
        }
        for (const auto &[id, page] : pages) {
            safari.deliver(QStringLiteral("velto2"), page,
                    QJsonObject{
                            { QStringLiteral("conn"), -1 }, { QStringLiteral("$orvena.velto2.Msg"), "closeReq" } });
        }
        safari.waitIdle();
        Thread::waitUntilNoneRunning(AcceptThread::acceptTimeout() + 15000);
        // Queued after every report of the ended connections.
        MainQueue::async([] { QCoreApplication::quit(); });
    });

    const int status = application.exec();
    input.join();
    return status;
}
