/*
 * Tests ExtensionLog, which writes only into an existing folder named log in the current folder.
 * Without that folder, or with a plain file in its place, nothing is written and logFileURL() is
 * empty. A file is named by its day as dd-MM-yy plus the process id, and each line starts with
 * HH:mm:ss and ends in a newline. Text is written as UTF-8, and lines from many threads stay
 * whole. The test case moves into a temporary folder for its run and moves back at the end;
 * cleanup() removes log, whether folder or file, after each test.
 */
#include "extensionlog.h"
#include "testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <thread>
#include <unistd.h>

using namespace velto2sf;

class TestExtensionLog : public QObject
{
    Q_OBJECT

private:
    // The current folder while the tests run; every relative "log" path resolves inside it.
    QTemporaryDir m_container;
    QString m_startFolder;

    // Hidden is included, so a file starting with a dot also counts.
    static QStringList logFiles() { return QDir(QStringLiteral("log")).entryList(QDir::Files | QDir::Hidden); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_container.isValid());
        m_startFolder = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_container.path()));
    }

    void cleanup()
    {
        QDir(QStringLiteral("log")).removeRecursively();
        QFile::remove(QStringLiteral("log"));
    }

    void cleanupTestCase() { QDir::setCurrent(m_startFolder); }

    void withoutTheLogFolderNothingIsWritten()
    {
        ExtensionLog::writeLog(QStringLiteral("lost"));
        QCOMPARE(ExtensionLog::logFileURL(), std::nullopt);
        QVERIFY(!QFileInfo::exists(QStringLiteral("log")));
        // Not even a hidden or empty entry may appear in the current folder.
        QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    void aPlainFileInPlaceOfTheFolderTurnsLoggingOff()
    {
        kavlo::test::writeFile(QStringLiteral("log"), "not a folder");
        ExtensionLog::writeLog(QStringLiteral("lost"));
        QCOMPARE(ExtensionLog::logFileURL(), std::nullopt);
        QCOMPARE(kavlo::test::readFile(QStringLiteral("log")), QByteArray("not a folder"));
    }

    void lineAndFileNameFollowTheFormat()
    {
        QVERIFY(QDir().mkdir(QStringLiteral("log")));
        // 5 March 2024 at 07:08:09 with process id 4242 gives the file 05-03-24_4242.log and the
        // line "07:08:09: abc".
        const QDateTime moment(QDate(2024, 3, 5), QTime(7, 8, 9));
        ExtensionLog::writeLogAt(moment, 4242, QStringLiteral("abc"));
        QCOMPARE(logFiles(), QStringList({ "05-03-24_4242.log" }));
        QCOMPARE(kavlo::test::readFile(QStringLiteral("log/05-03-24_4242.log")), QByteArray("07:08:09: abc\n"));

        // 13 hours later is 20:08:09 on the same day, so the line is appended to the same file,
        // encoded as UTF-8.
        ExtensionLog::writeLogAt(moment.addSecs(13 * 3600), 4242, QStringLiteral("žltý kôň"));
        QCOMPARE(kavlo::test::readFile(QStringLiteral("log/05-03-24_4242.log")),
                QByteArray("07:08:09: abc\n20:08:09: ") + QStringLiteral("žltý kôň").toUtf8() + '\n');
        // Past midnight the same process goes on in the next day's file.
        ExtensionLog::writeLogAt(moment.addDays(1), 4242, QStringLiteral("next day"));
        QCOMPARE(logFiles(), QStringList({ "05-03-24_4242.log", "06-03-24_4242.log" }));
        QCOMPARE(kavlo::test::readFile(QStringLiteral("log/06-03-24_4242.log")), QByteArray("07:08:09: next day\n"));
    }

    void theRunningProcessLogsUnderTodayAndItsId()
    {
        QVERIFY(QDir().mkdir(QStringLiteral("log")));
        const QDateTime before = QDateTime::currentDateTime();
        ExtensionLog::writeLog(QStringLiteral("first"));
        ExtensionLog::writeLog(QStringLiteral("second"));
        // logFileURL() gives a path relative to the current folder that starts with "./", built
        // from today's date and this process's id.
        const QString expected = QStringLiteral("./log/%1_%2.log")
                                         .arg(QDate::currentDate().toString(QStringLiteral("dd-MM-yy")))
                                         .arg(::getpid());
        // If midnight passed while the test ran, the file name can carry either day, so the test
        // is skipped instead of compared.
        if (before.date() != QDate::currentDate())
            QSKIP("The day changed while the test ran");
        QCOMPARE(ExtensionLog::logFileURL(), std::optional(expected));
        const QStringList lines = QString::fromUtf8(kavlo::test::readFile(expected)).split(u'\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith(QStringLiteral(": first")));
        QVERIFY(lines[1].endsWith(QStringLiteral(": second")));
        const QTime written = QTime::fromString(lines[0].left(8), QStringLiteral("HH:mm:ss"));
        QVERIFY(written.isValid());
        // The first line's time must lie within 2 seconds of the moment taken before writing.
        QVERIFY(qAbs(written.secsTo(before.time())) <= 2);
    }

    void linesFromManyThreadsStayWhole()
    {
        QVERIFY(QDir().mkdir(QStringLiteral("log")));
        // 8 threads of 200 lines each give 1600 lines, every one over 300 characters long, all in
        // one file.
        constexpr int threads = 8;
        constexpr int linesEach = 200;
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([t] {
                for (int i = 0; i < linesEach; ++i)
                    ExtensionLog::writeLog(QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + QString(300, 'x'));
            });
        }
        for (std::thread &writer : writers)
            writer.join();
        QCOMPARE(logFiles().size(), 1);
        const QStringList lines = QString::fromUtf8(kavlo::test::readFile(QStringLiteral("log/") + logFiles().first()))
                                          .split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), threads * linesEach);
        // Any mixing of two writes would break a line's shape or its count, so each line must
        // match the whole pattern.
        const QRegularExpression whole(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d: thread \\d line \\d+ x{300}$"));
        for (const QString &line : lines)
            QVERIFY2(whole.match(line).hasMatch(), qPrintable(line.left(80)));
    }

    void aLogFileThatCannotBeOpenedLosesTheLineQuietly()
    {
        // mkpath makes a folder under the log file's exact name, so opening that file for writing
        // fails.
        QVERIFY(QDir().mkpath(QStringLiteral("log/05-03-24_1.log")));
        ExtensionLog::writeLogAt(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)), 1, QStringLiteral("lost"));
        QVERIFY(QFileInfo(QStringLiteral("log/05-03-24_1.log")).isDir());
        // The line is lost without a trace: logFiles() lists files only, and none was made.
        QCOMPARE(logFiles(), QStringList());
    }
};

KAVLO_TEST_MAIN(TestExtensionLog)
#include "tst_extensionlog.moc"
