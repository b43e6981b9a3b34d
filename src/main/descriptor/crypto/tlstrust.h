#pragma once

#include <QList>
#include <QSslCertificate>

class QNetworkRequest;
class QUrl;

// The certificate authorities that HTTPS connections trust: the system's, plus those compiled in at build
// time. Release builds compile in none; a test build (KAVLO_USE_TEST_TLS_ROOT) adds the test PKI's root so that
// a launcher process reaches the loopback HTTPS test server. No file, setting or environment variable adds one.
//
// The compiled-in authorities serve loopback addresses only. Every other request keeps Qt's defaults, under
// which the system's authorities are loaded on demand: listing any authority in a configuration ends that, and
// listing the whole system store costs a start-up a quarter of a second.
class TlsTrust
{
public:
    // The compiled-in authorities; empty in a release build.
    static QList<QSslCertificate> builtInRoots();

    // Switches on the compiled-in authorities for the requests that prepare() is given from now on. Call once,
    // on the GUI thread, before the first download. Does nothing in a build without any.
    static void apply();

    // Sets the request's TLS configuration for its URL once apply() ran in a build with compiled-in authorities:
    // to a loopback address, one trusting those authorities alone; to any other host, Qt's default. Leaves the
    // request untouched otherwise. Any thread may call it.
    static void prepare(QNetworkRequest &request);

    // Whether the URL's host is a loopback address literal (127.0.0.0/8, ::1); names are never resolved here.
    static bool isLoopback(const QUrl &url);
};
