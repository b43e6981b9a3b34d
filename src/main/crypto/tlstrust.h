#pragma once

#include <QList>
#include <QSslCertificate>

// The certificate authorities that HTTPS connections trust: the system's, plus those compiled in at build
// time. Release builds compile in none; a test build (KAVLO_USE_TEST_TLS_ROOT) adds the test PKI's root so that
// a launcher process reaches the loopback HTTPS test server. No file, setting or environment variable adds one.
class TlsTrust
{
public:
    // The compiled-in authorities; empty in a release build.
    static QList<QSslCertificate> builtInRoots();

    // Adds the compiled-in authorities to the process's default TLS configuration, which every later
    // connection starts from. Call once, on the GUI thread, before the first download.
    static void apply();
};
