/*
 * Exercises WorkerController as a Qt test case: each test builds a ProgressDialog, wraps a worker
 * (usually a LambdaWorker running a lambda on the worker thread, or RecordingWorker) in a
 * controller, starts it and waits on the controller's finished signal. The tests then check what
 * reached the dialog, reading its label and bar through line() by object name. They also check the
 * order of start, confirm and finished callbacks, how escaping exceptions end a run, how
 * cancelling interrupts work, and that deleting the controller joins its thread promptly, even
 * during a download. threads() snapshots kernel thread ids for the teardown checks, and
 * m_credentials must exist before the download service is first created.
 */
#include "fakecredentialsprovider.h"
#include "foundation/database.h"
#include "foundation/interruptedexception.h"
#include "foundation/lambdaworker.h"
#include "foundation/workercontroller.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "ui/dialogs/progressdialog.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSemaphore>
#include <QSet>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QUuid>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace {

// One progress report a worker sends: overall picks the headline line over the detail line, a null
// text leaves the line's text as it is, and pct drives the bar.
struct Report
{
    bool overall;
    QString text;
    // Per the rows below, -1 turns the bar busy (maximum 0), other negatives leave the bar as it
    // is, and 0 to 100 set maximum 100 and that value.
    int pct;
};

// Thread ids of this process, as the kernel lists them, but for the idle threads of Qt's global
// thread pool, which come and go on their own.
QSet<QString> threads()
{
    QSet<QString> ids;
    const QString tasks = QStringLiteral("/proc/self/task/");
    // Each subdirectory of /proc/self/task is named by the id of one live thread of this process.
    for (const QString &id : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + id + QLatin1String("/comm"));
        // A thread that exits between listing and reading has no readable comm and is skipped, as
        // are threads whose kernel name marks them as pooled.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() != "Thread (pooled)")
            ids.insert(id);
    }
    return ids;
}

// Counts the times a widget is shown.
class ShowCounter : public QObject
{
public:
    // Incremented for each Show event; counting these proves the dialog was never shown, even
    // briefly.
    int shown = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++shown;
        // Returning false lets the Show event still reach the watched widget.
        return false;
    }
};

// Records start and confirm requests in the order they reach the worker thread.
class RecordingWorker : public AbstractWorker
{
    Q_OBJECT

public:
    QStringList calls;
    // Set by start so the test can check that requests ran off the test thread.
    QThread *thread = nullptr;

public Q_SLOTS:
    void start(QVariant data) override
    {
        thread = QThread::currentThread();
        calls << QStringLiteral("start ") + data.toString();
    }
    void confirm(QVariant data) override
    {
        calls << QStringLiteral("confirm ") + data.toString();
        // Sends the whole call list as the result, so a single finished signal shows both requests
        // and their order.
        emit finished(calls);
    }
};

} // namespace

// Registers the list type with the meta-type system, so QTest can store it in a data column.
Q_DECLARE_METATYPE(QList<Report>)

class TestWorkerController : public QObject
{
    Q_OBJECT

    // The download service binds to the provider that exists when it is created.
    kavlo::test::FakeCredentialsProvider *m_credentials = nullptr;

private:
    // Snapshot of one dialog line: its label text and its progress bar's maximum and value.
    struct LineState
    {
        QString text;
        int maximum;
        int value;
    };

    // Relies on the dialog having children with these object names; a renamed child makes
    // findChild return null here.
    static LineState line(ProgressDialog &dialog, bool overall)
    {
        const auto *label = dialog.findChild<QLabel *>(overall ? "mainText" : "subText");
        const auto *bar = dialog.findChild<QProgressBar *>(overall ? "overallProgress" : "currentProgress");
        return { label->text(), bar->maximum(), bar->value() };
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_credentials = new kavlo::test::FakeCredentialsProvider(this);
        // Creates the download service now, while m_credentials already exists, rather than lazily
        // inside a later test.
        QVERIFY(DownloadManager::instance());
    }

    // Each row runs its reports through a worker into a fresh dialog. Expected bar: maximum 100 and
    // the value, or maximum 0 (busy); a null expected text means the line's text as a fresh dialog has it.
    void progressSemantics_data()
    {
        QTest::addColumn<QList<Report>>("reports");
        QTest::addColumn<QString>("mainText");
        QTest::addColumn<int>("mainMaximum");
        QTest::addColumn<int>("mainValue");
        QTest::addColumn<QString>("subText");
        QTest::addColumn<int>("subMaximum");
        QTest::addColumn<int>("subValue");
        // A null QString. Rows use it for "keep the text", which differs from the non-null empty
        // string below, which clears the line.
        const QString keep;
        const QString a = QStringLiteral("A");
        const QString b = QStringLiteral("B");
        const QString empty = QStringLiteral("");

        // Trace: headline A at 10 gives text A and bar 100/10; detail -1 makes that bar busy
        // (0/0); a headline -2 with null text leaves both text and bar of the headline untouched.
        QTest::newRow("headline text and bar, busy detail, -2 keeps")
                << QList<Report>{ { true, a, 10 }, { false, keep, -1 }, { true, keep, -2 } } << a << 100 << 10 << keep
                << 0 << 0;
        QTest::newRow("detail text and bar") << QList<Report>{ { false, b, 55 } } << keep << 100 << 0 << b << 100 << 55;
        QTest::newRow("null text keeps the line")
                << QList<Report>{ { false, b, 20 }, { false, keep, 70 } } << keep << 100 << 0 << b << 100 << 70;
        QTest::newRow("empty text clears the line")
                << QList<Report>{ { true, a, 30 }, { true, empty, -2 } } << empty << 100 << 30 << keep << 100 << 0;
        QTest::newRow("busy, then a percentage again")
                << QList<Report>{ { true, keep, -1 }, { true, keep, 40 } } << keep << 100 << 40 << keep << 100 << 0;
        QTest::newRow("other negative values leave the bar")
                << QList<Report>{ { false, keep, 60 }, { false, keep, -2 }, { false, keep, -7 } } << keep << 100 << 0
                << keep << 100 << 60;
        QTest::newRow("0 and 100") << QList<Report>{ { true, keep, 100 }, { false, keep, 0 } } << keep << 100 << 100
                                   << keep << 100 << 0;
        // The final headline -1 makes only the headline busy (0/0); the detail line keeps B at 80.
        QTest::newRow("lines are independent") << QList<Report>{ { true, a, 20 }, { false, b, 80 }, { true, keep, -1 } }
                                               << a << 0 << 0 << b << 100 << 80;
    }

    void progressSemantics()
    {
        QFETCH(QList<Report>, reports);
        QFETCH(QString, mainText);
        QFETCH(int, mainMaximum);
        QFETCH(int, mainValue);
        QFETCH(QString, subText);
        QFETCH(int, subMaximum);
        QFETCH(int, subValue);

        ProgressDialog dialog;
        // Fresh texts are the expected values wherever a row's expected text is null.
        const LineState freshMain = line(dialog, true);
        const LineState freshSub = line(dialog, false);
        // The lambda runs on the worker thread and captures reports by value, so it does not
        // depend on this stack frame.
        auto *worker = new LambdaWorker([reports](LambdaWorker *self, QVariant) {
            for (const Report &report : reports)
                self->progressCallback()(report.overall, report.text, report.pct);
            emit self->finished(QStringLiteral("done"));
        });
        WorkerController controller(worker, &dialog);
        QList<bool> visibleAtReport;
        QList<Report> relayed;
        // Runs on this thread for each relayed report, recording whether the dialog was visible at
        // that moment.
        connect(&controller, &WorkerController::progress, this, [&](bool overall, QString text, double pct) {
            visibleAtReport << dialog.isVisible();
            relayed.append({ overall, text, int(pct) });
        });
        QSignalSpy finished(&controller, &WorkerController::finished);
        controller.start(QVariant());
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first().first().toString(), QStringLiteral("done"));

        // Every report reached the dialog, in order, while it was shown; finishing hid it.
        QCOMPARE(relayed.size(), reports.size());
        for (int i = 0; i < reports.size(); ++i) {
            QCOMPARE(relayed[i].overall, reports[i].overall);
            // QString equality treats null and empty as equal, so nullness is compared separately
            // to prove a null text stays null.
            QCOMPARE(relayed[i].text.isNull(), reports[i].text.isNull());
            QCOMPARE(relayed[i].text, reports[i].text);
            QCOMPARE(relayed[i].pct, reports[i].pct);
            QVERIFY(visibleAtReport[i]);
        }
        QVERIFY(!dialog.isVisible());

        const LineState main = line(dialog, true);
        const LineState sub = line(dialog, false);
        // A null expected text means the line must still show what the fresh dialog showed.
        QCOMPARE(main.text, mainText.isNull() ? freshMain.text : mainText);
        QCOMPARE(main.maximum, mainMaximum);
        QCOMPARE(main.value, mainValue);
        QCOMPARE(sub.text, subText.isNull() ? freshSub.text : subText);
        QCOMPARE(sub.maximum, subMaximum);
        QCOMPARE(sub.value, subValue);
    }

    // Download progress goes to the detail line, truncated toward zero, without touching its text.
    void downloadPercentTruncated_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<int>("pct");
        QTest::newRow("99.9") << 99.9 << 99;
        QTest::newRow("0.5") << 0.5 << 0;
        QTest::newRow("100") << 100.0 << 100;
        QTest::newRow("42.0") << 42.0 << 42;
        QTest::newRow("-1 busy") << -1.0 << -1;
        // -0.5 truncates toward zero to 0, so it is a valid 0 percent rather than busy.
        QTest::newRow("-0.5") << -0.5 << 0;
        // Values above 100 are clamped to 100.
        QTest::newRow("beyond 100") << 250.0 << 100;
        // A huge negative value or NaN is reported as -2, which leaves the bar untouched.
        QTest::newRow("unknown size, far below int") << -1e12 << -2;
        QTest::newRow("not a number") << std::nan("") << -2;
    }

    void downloadPercentTruncated()
    {
        QFETCH(double, percent);
        QFETCH(int, pct);
        ProgressDialog dialog;
        // Pre-set text and value, so the test can see that download progress changes only the bar
        // and never the text.
        dialog.setProgress(false, QStringLiteral("detail"), 7);
        auto *worker = new LambdaWorker([percent](LambdaWorker *self, QVariant) {
            // The callback is invoked directly; no download takes place, so the id and URL only
            // fill the signature.
            self->downloadProgressCallback()(QUuid::createUuid(), QStringLiteral("http://127.0.0.1/x"),
                    DownloadManager::State::Downloading, percent);
            emit self->finished(QVariant());
        });
        WorkerController controller(worker, &dialog);
        QSignalSpy progress(&controller, &WorkerController::progress);
        QSignalSpy finished(&controller, &WorkerController::finished);
        controller.start(QVariant());
        QVERIFY(finished.wait(60000));
        QCOMPARE(progress.size(), 1);
        QCOMPARE(progress.first().at(0).toBool(), false);
        // A null text, so the dialog keeps the detail line's text.
        QVERIFY(progress.first().at(1).toString().isNull());
        QCOMPARE(progress.first().at(2).toDouble(), double(pct));
        QCOMPARE(line(dialog, false).text, QStringLiteral("detail"));
    }

    // A real download through the download service reports on the download thread into the dialog.
    void downloadThroughTheService()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("data.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One mebibyte, large enough that the download can report progress more than once.
        QVERIFY(file.write(QByteArray(1 << 20, 'k')) == 1 << 20);
        file.close();

        ProgressDialog dialog;
        dialog.setProgress(false, QStringLiteral("detail"), 0);
        // A local-file URL, so the download service reads the file without network access.
        const QUrl url = QUrl::fromLocalFile(file.fileName());
        auto *worker = new LambdaWorker([url](LambdaWorker *self, QVariant) {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            const auto result = DownloadManager::instance()->get(url, &buffer, self->downloadProgressCallback());
            // Reports the byte count on success and -1 on failure, so the size check below also
            // proves the download succeeded.
            emit self->finished(result.isSuccess() ? buffer.data().size() : -1);
        });
        WorkerController controller(worker, &dialog);
        QList<bool> visibleAtReport;
        connect(&controller, &WorkerController::progress, this,
                [&](bool, QString, double) { visibleAtReport << dialog.isVisible(); });
        QSignalSpy finished(&controller, &WorkerController::finished);
        controller.start(QVariant());
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first().first().toInt(), 1 << 20);
        QVERIFY(!visibleAtReport.isEmpty());
        QVERIFY(!visibleAtReport.contains(false));
        const LineState detail = line(dialog, false);
        QCOMPARE(detail.text, QStringLiteral("detail"));
        QCOMPARE(detail.maximum, 100);
        // The last report leaves the detail bar at 100 percent.
        QCOMPARE(detail.value, 100);
        QVERIFY(!dialog.isVisible());
    }

    void dialogHiddenWhenNothingReported()
    {
        ProgressDialog dialog;
        ShowCounter counter;
        dialog.installEventFilter(&counter);
        auto *worker = new LambdaWorker([](LambdaWorker *self, QVariant data) { emit self->finished(data); });
        WorkerController controller(worker, &dialog);
        QSignalSpy finished(&controller, &WorkerController::finished);
        controller.start(42);
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first().first().toInt(), 42);
        // Without any progress report the controller never shows the dialog.
        QCOMPARE(counter.shown, 0);
        QVERIFY(!dialog.isVisible());
    }

    void finishedCallbacksRunInOrder()
    {
        ProgressDialog dialog;
        auto *worker = new LambdaWorker([](LambdaWorker *self, QVariant data) { emit self->finished(data); });
        WorkerController controller(worker, &dialog);
        QStringList calls;
        controller.start(QStringLiteral("x"));
        // Set after start: the result reaches the controller only through this thread's event loop.
        controller.setFinishedCallback([&](QVariant data) { calls << QStringLiteral("first ") + data.toString(); });
        // A second callback does not replace the first; both run, in the order they were set.
        controller.setFinishedCallback([&](QVariant data) { calls << QStringLiteral("second ") + data.toString(); });
        QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 2, 60000);
        QCOMPARE(calls, (QStringList{ QStringLiteral("first x"), QStringLiteral("second x") }));
    }

    void requestsReachTheWorkerThreadInOrder()
    {
        ProgressDialog dialog;
        auto *worker = new RecordingWorker;
        // Turns null if the controller deletes the worker, so the test can check that it is still
        // alive after finishing.
        QPointer<RecordingWorker> guard(worker);
        WorkerController controller(worker, &dialog);
        QSignalSpy finished(&controller, &WorkerController::finished);
        controller.start(1);
        // Queued right after start, without waiting; it must still reach the worker after start.
        controller.confirm(2);
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first().first().toStringList(),
                (QStringList{ QStringLiteral("start 1"), QStringLiteral("confirm 2") }));
        QVERIFY(guard);
        QVERIFY(guard->thread != QThread::currentThread());
    }

    // The user cancels while a step runs: that step completes, the next check throws, the function
    // catches the interruption and finishes; the dialog is hidden again.
    void cancelInterruptsAtTheNextCheck()
    {
        ProgressDialog dialog;
        QSemaphore stepRunning;
        // Together with stepRunning, this forms a handshake: the worker announces each step and
        // then waits for the test to let it end.
        QSemaphore stepMayEnd;
        std::atomic<int> completedSteps{ 0 };
        auto *worker = new LambdaWorker([&](LambdaWorker *self, QVariant) {
            try {
                for (int step = 0; step < 1000; ++step) {
                    // Throws InterruptedException once a cancel has been requested; before that it
                    // returns.
                    checkInterruption();
                    self->progressCallback()(true, QStringLiteral("Step %1").arg(step), step / 10);
                    stepRunning.release();
                    stepMayEnd.acquire();
                    ++completedSteps;
                }
                emit self->finished(QStringLiteral("completed"));
            } catch (const InterruptedException &) {
                emit self->finished(QStringLiteral("interrupted"));
            }
        });
        WorkerController controller(worker, &dialog);
        QSignalSpy finished(&controller, &WorkerController::finished);
        controller.start(QVariant());

        // Step 0 ends after one release, so the step 1 acquire below shows the worker is inside
        // step 1 when cancel comes.
        stepRunning.acquire(); // step 0 runs
        stepMayEnd.release();
        stepRunning.acquire(); // step 1 runs
        // The dialog is shown only after reports arrive through the event loop, so this waits for
        // that rather than checking once.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isVisible(), 60000);
        // reject() is the user cancelling the dialog.
        dialog.reject();
        QVERIFY(dialog.isVisible()); // stays open, cancelling
        stepMayEnd.release(); // step 1 completes; the check before step 2 throws

        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first().first().toString(), QStringLiteral("interrupted"));
        // Steps 0 and 1 completed; no further step began.
        QCOMPARE(completedSteps.load(), 2);
        QVERIFY(!dialog.isVisible());
    }

    // An exception that escapes the function ends the run with an empty result and a log line.
    void escapingExceptionFinishesEmpty_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("InterruptedException") << 0;
        QTest::newRow("std::exception") << 1;
        QTest::newRow("anything else") << 2;
    }

    void escapingExceptionFinishesEmpty()
    {
        QFETCH(int, kind);
        ProgressDialog dialog;
        auto *worker = new LambdaWorker([kind](LambdaWorker *self, QVariant data) {
            // The second run proves the controller still accepts work after the first run ended by
            // an exception.
            if (data.toString() == QLatin1String("second")) {
                emit self->finished(data);
                return;
            }
            self->progressCallback()(true, QStringLiteral("A"), 10);
            if (kind == 0)
                throw InterruptedException();
            if (kind == 1)
                throw std::runtime_error("broken");
            // Throws an int, which is neither InterruptedException nor a std::exception.
            throw 7;
        });
        WorkerController controller(worker, &dialog);
        QSignalSpy finished(&controller, &WorkerController::finished);
        // Expects exactly one such warning: the uncaught exception of the first run.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Worker function ended by an uncaught")));
        controller.start(QStringLiteral("first"));
        controller.start(QStringLiteral("second"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
        // The failed run finishes with an invalid QVariant, not with any value the function
        // produced.
        QVERIFY(!finished.at(0).first().isValid());
        QCOMPARE(finished.at(1).first().toString(), QStringLiteral("second"));
        QVERIFY(!dialog.isVisible());
    }

    // A function that has finished before throwing is not finished a second time.
    void exceptionAfterFinishedFinishesOnce()
    {
        ProgressDialog dialog;
        auto *worker = new LambdaWorker([](LambdaWorker *self, QVariant data) {
            emit self->finished(data);
            // Throws only after finished has already been emitted, and only on the first run.
            if (data.toString() == QLatin1String("first"))
                throw std::runtime_error("late");
        });
        WorkerController controller(worker, &dialog);
        QSignalSpy finished(&controller, &WorkerController::finished);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Worker function ended by an uncaught")));
        controller.start(QStringLiteral("first"));
        controller.start(QStringLiteral("second"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
        // The first run is reported once, with the value it finished with, despite the later
        // throw.
        QCOMPARE(finished.at(0).first().toString(), QStringLiteral("first"));
        QCOMPARE(finished.at(1).first().toString(), QStringLiteral("second"));
    }

    // Deleting the controller mid-operation interrupts the work and joins the thread: no thread and no
    // database connection is left behind, and the worker is gone.
    void deletingTheControllerLeavesNoThread()
    {
        ProgressDialog dialog;
        // Snapshot taken before the worker thread exists, for the check after deletion.
        const QSet<QString> threadsBefore = threads();
        QSemaphore running;
        std::atomic<bool> interrupted{ false };
        QString workerThread;
        const QStringList connectionsBefore = QSqlDatabase::connectionNames();
        auto *worker = new LambdaWorker([&](LambdaWorker *self, QVariant) {
            // gettid gives the kernel thread id, which is the name of this thread's entry under
            // /proc/self/task.
            workerThread = QString::number(gettid());
            // Uses the database from the worker thread, so the connection-name check at the end
            // covers database use on that thread.
            Database::instance()->getSettingsValue(QStringLiteral("language"));
            running.release();
            try {
                QSemaphore never;
                for (;;) {
                    checkInterruption();
                    // Never released, so this is a 20 ms sleep between interruption checks.
                    never.tryAcquire(1, 20);
                }
            } catch (const InterruptedException &) {
                interrupted = true;
                emit self->finished(QVariant());
            }
        });
        QPointer<LambdaWorker> guard(worker);
        auto *controller = new WorkerController(worker, &dialog);
        controller->start(QVariant());
        running.acquire();
        QVERIFY(threads().contains(workerThread));

        // Deleting returns only after the worker has seen the interruption and the thread has been
        // joined, so the checks below need no wait.
        delete controller;
        QVERIFY(interrupted);
        QVERIFY(!guard);
        // The kernel may list a joined thread for a moment longer.
        QTRY_VERIFY_WITH_TIMEOUT(threadsBefore.contains(threads()), 60000);
        // The worker's own thread id must be gone, not just the thread count restored.
        QVERIFY(!threads().contains(workerThread));
        QCOMPARE(QSqlDatabase::connectionNames(), connectionsBefore);
    }

    // Deleting the controller while its worker waits for a download returns at once: the download
    // ends on the interruption, also when the download thread itself waits for a credential prompt
    // that this (GUI) thread has not answered yet.
    void deletingTheControllerDuringADownloadReturnsPromptly_data()
    {
        QTest::addColumn<bool>("prompt");
        QTest::newRow("large body arriving") << false;
        QTest::newRow("credential prompt pending") << true;
    }

    void deletingTheControllerDuringADownloadReturnsPromptly()
    {
        QFETCH(bool, prompt);
        kavlo::test::TestHttpServer server;
        kavlo::test::TestHttpServer::Resource r;
        // A gibibyte sent in delayed chunks would take far longer than the one-second limit below,
        // so only the interruption can end it that quickly.
        r.generatedLength = 1024LL * 1024 * 1024;
        r.chunkDelayMs = 20;
        // With a user and password set, the server demands credentials, so the download waits for
        // a prompt from the credentials provider.
        if (prompt) {
            r.user = "alice";
            r.password = "pa55";
        }
        server.setResource("/gigabyte", r);
        const int promptsBefore = m_credentials->serverCalls;

        ProgressDialog dialog;
        QString outcome;
        std::atomic<bool> downloading{ false };
        const QUrl url = server.url("/gigabyte");
        auto *worker = new LambdaWorker([&, url](LambdaWorker *self, QVariant) {
            QBuffer sink;
            sink.open(QIODevice::WriteOnly);
            const auto result = DownloadManager::instance()->get(
                    url, &sink, [&](const QUuid &, const QString &, DownloadManager::State state, double) {
                        // Latches true at the first Downloading state and stays true after that.
                        downloading = downloading || state == DownloadManager::State::Downloading;
                    });
            outcome = result.isError() ? result.devMessage() : QStringLiteral("done");
            // get returned because of the interruption, so this check is expected to throw and
            // append to outcome.
            try {
                checkInterruption();
                emit self->finished(QVariant());
            } catch (const InterruptedException &) {
                outcome += QStringLiteral(", interrupted");
                emit self->finished(QVariant());
            }
        });
        QPointer<LambdaWorker> guard(worker);
        auto *controller = new WorkerController(worker, &dialog);
        controller->start(QVariant());

        // Wait without running this thread's event loop, which would answer the prompt.
        const auto waitFor = [](const std::function<bool()> &condition) {
            QDeadlineTimer deadline(60000);
            // Sleeps instead of processing events, so no queued prompt is answered on this thread
            // during the wait.
            while (!condition() && !deadline.hasExpired())
                QThread::msleep(5);
            return condition();
        };
        if (prompt) {
            QVERIFY(waitFor([&] { return !server.requests("/gigabyte").isEmpty(); }));
            // The download thread is blocked in the prompt once a call queued to it no longer runs.
            QObject *downloadSide = DownloadManager::instance()->networkAccessManager();
            QVERIFY(waitFor([&] {
                // Shared ownership keeps the flag valid even if the queued lambda runs after this
                // check has returned.
                const auto ran = std::make_shared<std::atomic<bool>>(false);
                QMetaObject::invokeMethod(downloadSide, [ran] { *ran = true; });
                QThread::msleep(100);
                // If the queued call has not run after 100 ms, the download thread is taken to be
                // blocked in the prompt.
                return !*ran;
            }));
        } else {
            QVERIFY(waitFor([&] { return downloading.load(); }));
        }

        QElapsedTimer clock;
        clock.start();
        delete controller;
        // On failure, prints the elapsed milliseconds.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        // The first part is the error message from get, the second comes from the interruption
        // check that follows it.
        QCOMPARE(outcome, QStringLiteral("Download interrupted, interrupted"));
        QVERIFY(!guard);

        // The prompt asked before the interruption is still answered, and the transfer is then aborted.
        if (prompt)
            QTRY_COMPARE_WITH_TIMEOUT(m_credentials->serverCalls, promptsBefore + 1, 60000);
        // Every connection to the server must close once the transfer is aborted.
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 60000);
    }
};

KAVLO_TEST_MAIN(TestWorkerController)
#include "tst_workercontroller.moc"
