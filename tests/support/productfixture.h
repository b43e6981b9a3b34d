#pragma once

#include "testhttpserver.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace kavlo::test {

// Serves products to launch from the test server: signed descriptors (with an ETag, so a second fetch is
// answered 304) whose one archive holds the test application (helper_application) as "bin/app".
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
    QByteArray archive();

    TestHttpServer *m_server;
    QString m_workDir;
    QByteArray m_archive;
};

} // namespace kavlo::test
