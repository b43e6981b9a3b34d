// Replays the host's fuzz corpus through the fuzz entry in this (sanitized) build.
#include "testsupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QtTest>

class TestNmFuzzCorpus : public QObject
{
    Q_OBJECT

private slots:
    void corpusRunsClean();
};

// Counts the corpus files, then runs the replay helper on the corpus folder; it must end normally
// with code 0 and print how many inputs it replayed, which must equal that count.
void TestNmFuzzCorpus::corpusRunsClean()
{
    const QString corpus = QStringLiteral(KAVLO_TEST_DATA_DIR "/fuzz/nmchannel");
    int files = 0;
    QDirIterator it(corpus, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++files;
    }
    // An empty or missing corpus folder would let the replay pass without testing anything.
    QVERIFY(files > 0);

    QProcess replay;
    replay.setProcessChannelMode(QProcess::SeparateChannels);
    replay.start(kavlo::test::helperPath(QStringLiteral("helper_nmfuzzreplay")), { corpus });
    QVERIFY(replay.waitForStarted());
    QVERIFY(replay.waitForFinished(120000));
    const QByteArray errors = replay.readAllStandardError();
    // On failure the last 4000 bytes of the helper's standard error become the message.
    QVERIFY2(replay.exitStatus() == QProcess::NormalExit && replay.exitCode() == 0, errors.right(4000).constData());
    QCOMPARE(replay.readAllStandardOutput().trimmed().toInt(), files);
}

KAVLO_TEST_MAIN(TestNmFuzzCorpus)
#include "tst_nmfuzzcorpus.moc"
