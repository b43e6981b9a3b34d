// Texts of the host's response codes.
#include "testsupport.h"
#include "veltonmtransport.h"

#include <QtTest>

using nm::VeltoNmTransport;

// These tests call VeltoNmTransport's static functions directly, with no host process and no
// socket.
class TestNmResponseCodes : public QObject
{
    Q_OBJECT

private slots:
    void messageFromCode_data();
    void messageFromCode();
    void codeFromExitCode_data();
    void codeFromExitCode();
};

// Only an exact upper-case "KV" prefix takes the exit-code text, followed by whatever comes after
// the prefix, even nothing. Any other code without a text of its own becomes "Unknown error: "
// followed by the code exactly as given, blanks and lower case included.
void TestNmResponseCodes::messageFromCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");

    QTest::newRow("VL0") << "VL0"
                         << "Success";
    QTest::newRow("VL200") << "VL200"
                           << "General error";
    QTest::newRow("VL207") << "VL207"
                           << "Kavlo 2 installation not found";
    QTest::newRow("VL211 has no text of its own") << "VL211"
                                                  << "Unknown error: VL211";
    QTest::newRow("KV0") << "KV0"
                         << "Success";
    QTest::newRow("KV58") << "KV58"
                          << "Java Runtime Enviroment not found";
    QTest::newRow("KV59") << "KV59"
                          << "Action not available";
    QTest::newRow("KV60") << "KV60"
                          << "No application available";
    QTest::newRow("KV61") << "KV61"
                          << "Application crashed";
    QTest::newRow("KV62") << "KV62"
                          << "Unknown error";
    QTest::newRow("KV63") << "KV63"
                          << "Operation cancelled by user";
    QTest::newRow("KV1") << "KV1"
                         << "Kavlo exited with code: 1";
    QTest::newRow("KV-1") << "KV-1"
                          << "Kavlo exited with code: -1";
    QTest::newRow("KV alone") << "KV"
                              << "Kavlo exited with code: ";
    QTest::newRow("lower-case kv is no KV code") << "kv63"
                                                 << "Unknown error: kv63";
    QTest::newRow("code with a blank") << "VL0 "
                                       << "Unknown error: VL0 ";
    QTest::newRow("empty") << ""
                           << "Unknown error: ";
}

void TestNmResponseCodes::messageFromCode()
{
    QFETCH(QString, code);
    QFETCH(QString, text);
    QCOMPARE(VeltoNmTransport::getMessageFromCode(code), text);
}

// The code is "KV" followed by the exit code in decimal, with no clamping: -1 gives KV-1 and 255
// gives KV255.
void TestNmResponseCodes::codeFromExitCode_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");

    QTest::newRow("0") << 0 << "KV0"
                       << "Success";
    QTest::newRow("63") << 63 << "KV63"
                        << "Operation cancelled by user";
    QTest::newRow("1") << 1 << "KV1"
                       << "Kavlo exited with code: 1";
    QTest::newRow("-1") << -1 << "KV-1"
                        << "Kavlo exited with code: -1";
    QTest::newRow("255") << 255 << "KV255"
                         << "Kavlo exited with code: 255";
}

// Each exit code is passed through both functions. The text of the derived code is therefore
// checked too.
void TestNmResponseCodes::codeFromExitCode()
{
    QFETCH(int, exitCode);
    QFETCH(QString, code);
    QFETCH(QString, text);
    QCOMPARE(VeltoNmTransport::getCodeFromExitCode(exitCode), code);
    QCOMPARE(VeltoNmTransport::getMessageFromCode(code), text);
}

KAVLO_TEST_MAIN(TestNmResponseCodes)
#include "tst_nmresponsecodes.moc"
