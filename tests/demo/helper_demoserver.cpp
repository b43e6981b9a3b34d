// Serves the demo product over HTTPS on 127.0.0.1: a descriptor signed with the test PKI and an archive that
// holds the demo application.
//     helper_demoserver <demo application> [port]
// Prints the descriptor's URL on one line, then serves until its standard input ends. scripts/demo.sh runs it.
#include "productfixture.h"
#include "testhttpserver.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <cstdio>
#include <unistd.h>

using namespace kavlo::test;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: helper_demoserver <demo application> [port]\n");
        return 2;
    }
    const quint16 port = argc == 3 ? quint16(QByteArray(argv[2]).toUShort()) : 0;
    TestHttpServer server(TestHttpServer::Scheme::Https, TestHttpServer::loopbackIdentity(), nullptr, port);
    if (!server.isListening()) {
        std::fprintf(stderr, "helper_demoserver: cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }
    QTemporaryDir work;
    ProductFixture fixture(&server, work.path());
    ProductFixture::Product demo;
    demo.id = QStringLiteral("sk.orvena.demo");
    demo.version = QStringLiteral("1.0.0");
    demo.name = QStringLiteral("Ukážka Kavlo 2");
    demo.notes = QStringLiteral("<p>A tiny demo product, signed with the <b>test</b> certificates and served from "
                                "this machine.</p>");
    demo.program = QString::fromLocal8Bit(argv[1]);
    demo.actions = ProductFixture::action(
            QStringLiteral("run"), demo.id, QStringLiteral("<Argument>--start</Argument><ForwardArguments/>"));
    const QUrl url = fixture.serve(QStringLiteral("demo.xml"), demo);
    std::printf("%s\n", qPrintable(url.toString()));
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return app.exec();
}
