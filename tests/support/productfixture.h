#pragma once

#include "testhttpserver.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace kavlo::test {

// Serves products to launch from the test server: signed descriptors (with an ETag, so a second fetch is
// answered 304) whose one archive holds a program, the test application (helper_application) unless the
// product names another, as "bin/app".
class ProductFixture
{
public:
    struct Product
    {
        QString id; // the full product id ("sk.orvena..." for the test publisher)
        QString version;
        QString actions; // the content of the Actions element
        QStringList dependencies; // descriptor URLs as written, relative ones resolve against the server
        bool archiveMissing = false; // the archive's URL answers 404
        QString name = {}; // the Name of the Information element; empty: "Product <id>"
        QString notes = {}; // rich text of the Notes element; none when empty
        QString program = {}; // what the archive holds as "bin/app"; empty: the test application
        QString signer = QStringLiteral("signer"); // the test PKI's key that signs the descriptor
    };

    // `workDir` receives the archive file.
    ProductFixture(TestHttpServer *server, const QString &workDir);

    // Serves the product's descriptor at "/<path>" and its archive beside it; returns the descriptor's URL.
    QUrl serve(const QString &path, const Product &product);

    // An action running the test application of the product `id`, with the given Arguments and
    // EnvironmentVariables contents.
    static QString action(const QString &actionId, const QString &id, const QString &arguments = QString(),
            const QString &variables = QString());

private:
    QByteArray archive(const QString &program);

    TestHttpServer *m_server;
    QString m_workDir;
    QHash<QString, QByteArray> m_archives; // by program path
};

} // namespace kavlo::test
