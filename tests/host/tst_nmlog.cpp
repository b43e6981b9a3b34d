// The host's log: line format, lines forwarded to the page in "jSeq" order, and the "-nm.txt" file.
#include "nmtestpeer.h"
#include "testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>
#include <sys/stat.h>

using kavlo::test::NmTestPeer;

class TestNmLog : public QObject
{
    Q_OBJECT

private slots:
    void linesReachThePageAndTheFile_data();
    void linesReachThePageAndTheFile();
};

// The same exchange runs with and without a log directory created beforehand. The host writes its
// file only into an existing directory.
void TestNmLog::linesReachThePageAndTheFile_data()
{
    QTest::addColumn<bool>("logFolder");
    QTest::newRow("without log folder") << false;
    QTest::newRow("with log folder") << true;
}

void TestNmLog::linesReachThePageAndTheFile()
{
    QFETCH(bool, logFolder);

    NmTestPeer peer;
    if (logFolder)
        QVERIFY(QDir().mkpath(peer.logDir()));
    QVERIFY(peer.listen());
    // The file name holds the start time only to the second. The window is therefore widened by
    // one second on each side.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QVERIFY(peer.startAndAccept());
    // Launches without URIs, or with one that kavlo2 would take for an option, are refused with a warning: the
    // warnings travel between the replies.
    QVERIFY(peer.sendJson({ { "op", "hello" }, { "jSeq", 0 } }));
    // This launch has no "args" at all. The detached launch that follows names "--uninstall" as
    // its only URI.
    QVERIFY(peer.sendJson({ { "op", "launch" }, { "jSeq", 1 } }));
    QVERIFY(peer.sendJson({ { "op", "launchDetached" }, { "jSeq", 2 },
            { "args", QJsonObject{ { "uriList", QJsonArray{ "--uninstall" } } } } }));
    peer.shutdownWrite();
    const QList<QJsonObject> received = peer.readUntilClosed();
    QVERIFY(peer.waitForEnd());
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    QCOMPARE(peer.exitCode(), 0);

    // Each refused launch gets a "log" message before its reply. Every message takes the next
    // "jSeq" from 0, so the sequence runs hello 0, log 1, launch 2, log 3, launchDetached 4.
    const QStringList expectedOps{ "hello", "log", "launch", "log", "launchDetached" };
    QCOMPARE(received.size(), expectedOps.size());
    // A forwarded line is the time with milliseconds, the level letter W, the warning text and the
    // "(:0, )" part, ending with a newline.
    const QRegularExpression warning(QStringLiteral(
            R"(^\d\d:\d\d:\d\d\.\d\d\d \[W\] Launch failed (Empty URI list|Invalid URI in the URI list) \(:0, \)\n$)"));
    QStringList forwarded;
    for (qsizetype i = 0; i < received.size(); ++i) {
        // The default of -1 makes a message without "jSeq" fail this comparison instead of
        // matching position 0.
        QCOMPARE(received[i].value(QLatin1String("jSeq")).toInteger(-1), i);
        QCOMPARE(received[i].value(QLatin1String("op")).toString(), expectedOps[i]);
        if (expectedOps[i] == QLatin1String("log")) {
            const QString line = received[i].value(QLatin1String("msg")).toString();
            QVERIFY2(warning.match(line).hasMatch(), qPrintable(line));
            forwarded << line;
        }
    }

    // Standard error has every line, the start-up line before the connection included.
    const QString errors = peer.standardError();
    // MultilineOption lets ^ and $ match a single line inside the whole standard error. The
    // start-up line lists the host's arguments, among them "--unix" and the socket path.
    QVERIFY(QRegularExpression(
            QStringLiteral(
                    R"(^\d\d:\d\d:\d\d\.\d\d\d \[I\] Starting NM \.\.\.  QList\(.*"--unix", ".*peer\.sock"\) \(:0, \)$)"),
            QRegularExpression::MultilineOption)
                    .match(errors)
                    .hasMatch());
    for (const QString &line : forwarded)
        QVERIFY(errors.contains(line));
    // Nothing of the log reached standard output.
    QCOMPARE(peer.standardOutput(), QByteArray());

    QStringList logFiles;
    QDirIterator it(
            peer.home(), { QStringLiteral("*-nm.txt") }, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        logFiles << it.next();
    // The search covers hidden directories under the peer's home. No "-nm.txt" file may exist
    // anywhere there, and the log directory must still be absent.
    if (!logFolder) {
        QVERIFY(logFiles.isEmpty());
        QVERIFY(!QFileInfo::exists(peer.logDir()));
        return;
    }
    QCOMPARE(logFiles.size(), 1);
    const QFileInfo file(logFiles.first());
    QCOMPARE(file.absolutePath(), QDir(peer.logDir()).absolutePath());
    // The file name is the start time as yyyyMMdd_hhmmss, then an underscore and the host's
    // process id.
    const QRegularExpressionMatch name
            = QRegularExpression(QStringLiteral("^(\\d{8}_\\d{6})_%1-nm\\.txt$").arg(peer.processId()))
                      .match(file.fileName());
    QVERIFY2(name.hasMatch(), qPrintable(file.fileName()));
    const QDateTime started = QDateTime::fromString(name.captured(1), QStringLiteral("yyyyMMdd_hhmmss"));
    // The parsed time has no milliseconds, so they are dropped from "before" as well. For example,
    // 10:00:04.700 becomes 10:00:04, which a file stamped 10:00:04 still passes.
    QVERIFY(started >= before.addMSecs(-before.time().msec()) && started <= after);
    // The file holds the same lines as standard error, and only its owner may read them.
    QCOMPARE(QString::fromUtf8(kavlo::test::readFile(file.filePath())), errors);
    struct stat status
    { };
    QCOMPARE(::stat(QFile::encodeName(file.filePath()).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, 0600u);
}

KAVLO_TEST_MAIN(TestNmLog)
#include "tst_nmlog.moc"
