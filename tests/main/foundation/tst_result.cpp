/*
 * Exercises the error type Result together with its location type Loc and UserMessage. A failure
 * records where it happened, a developer text, an optional user message and an optional shared
 * cause, and these form a chain walked from the outermost level inwards. The helpers build chains
 * of a chosen depth so the tests can check the 100-level limits on writing the trace and on
 * searching for the user message. Later slots cover registration with QVariant, the errno-based
 * factory and the interruption check that throws InterruptedException.
 */
#include "foundation/interruptedexception.h"
#include "foundation/result.h"
#include "testsupport.h"

#include <QThread>
#include <QVariant>
#include <atomic>
#include <cerrno>

class TestResult : public QObject
{
    Q_OBJECT

private:
    // A chain of `levels` failures, level i carrying "dev<i>" and located at line i.
    static Result<> chain(int levels)
    {
        Result<> r = failure(Loc("/a/b/file.cpp", levels, "f()"), QStringLiteral("dev%1").arg(levels));
        for (int i = levels - 1; i >= 1; --i)
            r = failure(Loc("/a/b/file.cpp", i, "f()"), QStringLiteral("dev%1").arg(i), r);
        return r;
    }

    // A chain whose only texts sit at its innermost level.
    static Result<> innerOnlyChain(int levels, const QString &dev, const UserMessage &user)
    {
        // The innermost level uses the constructor that takes developer and user texts. The outer
        // levels use the failure overload that carries only a location and a cause.
        Result<> r(Loc("/a/b/file.cpp", levels, "g()"), dev, user);
        for (int i = levels - 1; i >= 1; --i)
            r = failure(Loc("/a/b/file.cpp", i, "g()"), r);
        return r;
    }

    static void levels_data()
    {
        QTest::addColumn<int>("levels");
        // Depths chosen around the 100-level limit: 99 and 100 stay inside it, and 101 is the
        // first depth that is cut.
        QTest::newRow("1") << 1;
        QTest::newRow("2") << 2;
        QTest::newRow("99") << 99;
        QTest::newRow("100") << 100;
        QTest::newRow("101") << 101;
    }

private Q_SLOTS:
    void loc_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("printed");
        // toString prints the function, then the file's base name and the line in parentheses,
        // while file() keeps the full path.
        QTest::newRow("folders dropped") << "/src/main/utils/x.cpp" << 12 << "int f(int) (x.cpp:12)";
        QTest::newRow("no folder") << "x.cpp" << 7 << "int f(int) (x.cpp:7)";
    }

    void loc()
    {
        QFETCH(QString, file);
        QFETCH(int, line);
        QFETCH(QString, printed);
        const QByteArray f = file.toUtf8();
        const Loc l(f.constData(), line, "int f(int)");
        QCOMPARE(l.toString(), printed);
        QCOMPARE(l.file(), file);
        QCOMPARE(l.line(), line);
        QCOMPARE(l.func(), QStringLiteral("int f(int)"));
    }

    void emptyLoc()
    {
        // A default location has no file or function and line -1. Null pointers for file and
        // function read back as empty strings.
        QCOMPARE(Loc().toString(), QStringLiteral(" (:-1)"));
        QCOMPARE(Loc().line(), -1);
        const Loc nulls(nullptr, 3, nullptr);
        QVERIFY(nulls.file().isEmpty());
        QVERIFY(nulls.func().isEmpty());
        // The macro records this very place.
        const Loc here = LOC;
        QVERIFY(here.file().endsWith(QStringLiteral("tst_result.cpp")));
        QVERIFY(here.func().contains(QStringLiteral("emptyLoc")));
        QVERIFY(here.line() > 0);
    }

    void userMessage()
    {
        // Text that is only whitespace counts as empty even when advice is present, while text
        // without advice does not. The default message's text is a null string, not just an empty
        // one.
        QVERIFY(UserMessage().isEmpty());
        QVERIFY(UserMessage().toString().isNull());
        QVERIFY(UserMessage(QStringLiteral(" \t "), QStringLiteral("advice")).isEmpty());
        QVERIFY(!UserMessage(QStringLiteral("a"), QString()).isEmpty());
        UserMessage m(QStringLiteral("Text."), QStringLiteral("Advice."));
        // += appends to the text only and leaves the advice untouched.
        m += QStringLiteral(" More.");
        QCOMPARE(m.toString(), QStringLiteral("Text. More."));
        QCOMPARE(m.advice(), QStringLiteral("Advice."));
        const QVariant v = QVariant::fromValue(m);
        // The type is registered under the name UserMessage, so it can travel through QVariant and
        // be looked up by that name.
        QCOMPARE(QMetaType::fromName("UserMessage"), QMetaType::fromType<UserMessage>());
        QCOMPARE(v.value<UserMessage>().toString(), m.toString());
    }

    void defaultIsFailure()
    {
        // A default-built result is a failure with no texts, no cause and a zero value.
        Result<int> r;
        QVERIFY(r.isError());
        QVERIFY(!r.isSuccess());
        QCOMPARE(r.value, 0);
        QVERIFY(r.findUserMessage().toString().isEmpty());
        QVERIFY(r.devMessage().isEmpty());
        QVERIFY(!r.cause());
        // trace writes the developer text and then an indented "at" line. With no text and a
        // default location, that gives an empty line followed by "   at  (:-1)".
        QCOMPARE(r.trace(), QStringLiteral("\n   at  (:-1)\n"));
        QCOMPARE(Result<>().trace(), QStringLiteral("\n   at  (:-1)\n"));
        // A failed result never holds an indeterminate value.
        QCOMPARE(failure<qint64>(LOC, QStringLiteral("x")).value, qint64(0));
        QCOMPARE(failure<bool>(LOC, QStringLiteral("x")).value, false);
        QCOMPARE(failure<int *>(LOC, QStringLiteral("x")).value, nullptr);
    }

    void successes()
    {
        const Result<> s = success();
        QVERIFY(s.isSuccess());
        // A success prints the same trace as a default failure, so trace does not look at the
        // outcome.
        QCOMPARE(s.trace(), QStringLiteral("\n   at  (:-1)\n"));
        const Result<QStringList> v = success(QStringList{ QStringLiteral("a") });
        QVERIFY(v.isSuccess());
        QCOMPARE(v.value, QStringList{ QStringLiteral("a") });
        const Result<bool> b = success(true);
        QVERIFY(b.isSuccess() && b.value);

        // A success passed as cause is copied unchanged.
        const Result<> wrapped = failure(LOC, QStringLiteral("outer"), s);
        QVERIFY(wrapped.isError());
        QVERIFY(wrapped.cause()->isSuccess());
    }

    void resultBoolThroughVariant()
    {
        const Result<bool> r = failure<bool>(LOC, QStringLiteral("dev"), chain(2));
        const QVariant v = QVariant::fromValue(r);
        // Result<bool> is registered by name, so it round-trips through QVariant with its trace
        // intact.
        QCOMPARE(QMetaType::fromName("Result<bool>"), QMetaType::fromType<Result<bool>>());
        const Result<bool> back = v.value<Result<bool>>();
        QVERIFY(back.isError());
        QCOMPARE(back.trace(), r.trace());
        // The deeper levels are shared, not copied.
        QCOMPARE(back.cause().get(), r.cause().get());
    }

    void traceLevels_data() { levels_data(); }

    void traceLevels()
    {
        QFETCH(int, levels);
        const QString trace = chain(levels).trace();
        // Only the first 100 levels are written, and deeper chains end with one extra "Caused by:
        // <truncated>" line. For 101 levels that is dev1 to dev100 followed by the marker; for 100
        // levels there is no marker.
        const int written = qMin(levels, 100);
        QString expected;
        for (int i = 1; i <= written; ++i)
            expected += QStringLiteral("%1dev%2\n   at f() (file.cpp:%2)\n")
                                .arg(i == 1 ? QString() : QStringLiteral("Caused by: "), QString::number(i));
        if (levels > 100)
            expected += QStringLiteral("Caused by: <truncated>\n");
        QCOMPARE(trace, expected);
    }

    void twoLevelTrace()
    {
        QCOMPARE(chain(2).trace(),
                QStringLiteral("dev1\n   at f() (file.cpp:1)\n"
                               "Caused by: dev2\n   at f() (file.cpp:2)\n"));
    }

    // Only the innermost level has texts: the user-message walk stops after 100 levels, the
    // developer-message walk does not.
    void innerTextWalks_data() { levels_data(); }

    void innerTextWalks()
    {
        QFETCH(int, levels);
        const Result<> r = innerOnlyChain(
                levels, QStringLiteral("deep"), UserMessage(QStringLiteral("inner"), QStringLiteral("advice")));
        // At 101 levels the innermost text lies past the limit, so findUserMessage returns an
        // empty message while devMessage still returns deep. userMessage reads only a level's own
        // message, which is empty on every level above the innermost.
        const bool reached = levels <= 100;
        QCOMPARE(r.findUserMessage().toString(), reached ? QStringLiteral("inner") : QString());
        QCOMPARE(r.findUserMessage().advice(), reached ? QStringLiteral("advice") : QString());
        QCOMPARE(r.devMessage(), QStringLiteral("deep"));
        QCOMPARE(r.userMessage().isEmpty(), levels > 1);
        // Every written level shows the nearest deeper developer message.
        QCOMPARE(r.trace().count(QStringLiteral("deep\n   at g() (file.cpp:")), qMin(levels, 100));

        // Without any developer message the innermost user message stands in, however deep.
        const Result<> noDev = innerOnlyChain(levels, QString(), UserMessage(QStringLiteral("inner"), QString()));
        QCOMPARE(noDev.devMessage(), QStringLiteral("inner"));
        QVERIFY(noDev.trace().startsWith(QStringLiteral("inner\n   at g() (file.cpp:1)\n")));
    }

    void userMessageFromDifferentLevels()
    {
        // The chain runs top, second, third. findUserMessage fills the text and the advice
        // separately, each from the first level that has it, so the text comes from top and the
        // advice from third. devMessage skips top's empty text and returns m from second.
        Result<> third(LOC, QString(), UserMessage(QString(), QStringLiteral("advice3")));
        Result<> second = failure(LOC, QStringLiteral("m"), third);
        Result<> top(LOC, QString(), UserMessage(QStringLiteral("message1"), QString()), second);
        const UserMessage m = top.findUserMessage();
        QCOMPARE(m.toString(), QStringLiteral("message1"));
        QCOMPARE(m.advice(), QStringLiteral("advice3"));
        QCOMPARE(top.devMessage(), QStringLiteral("m"));
        // The own message of a level does not search the chain.
        QVERIFY(top.userMessage().advice().isEmpty());

        // A blank message counts as text for the walk.
        Result<> blank(LOC, QStringLiteral("d"), UserMessage(QStringLiteral("  "), QString()), top);
        // isEmpty treats this text as empty, yet it still ends the search for text. The advice is
        // still searched deeper and is found at third.
        QCOMPARE(blank.findUserMessage().toString(), QStringLiteral("  "));
        QCOMPARE(blank.findUserMessage().advice(), QStringLiteral("advice3"));
    }

    void failureWithoutOwnText()
    {
        const Result<> inner = failure(Loc("/x/in.cpp", 5, "in()"), QStringLiteral("inner text"));
        // An outer failure without its own text takes its cause's developer text, both in
        // devMessage and on its own trace line, which keeps the outer location out.cpp:9.
        const Result<> outer = failure(Loc("/x/out.cpp", 9, "out()"), inner);
        QVERIFY(outer.isError());
        QCOMPARE(outer.devMessage(), QStringLiteral("inner text"));
        QCOMPARE(outer.trace(),
                QStringLiteral("inner text\n   at out() (out.cpp:9)\n"
                               "Caused by: inner text\n   at in() (in.cpp:5)\n"));
        // Copies share the chain.
        const Result<> copy = outer;
        QCOMPARE(copy.cause().get(), outer.cause().get());
    }

    void osErrorPrefix_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ENOENT, no text") << ENOENT << QString() << QStringLiteral("(0x02) No such file or directory");
        QTest::newRow("ENOSPC, no text") << ENOSPC << QString() << QStringLiteral("(0x1c) No space left on device");
        QTest::newRow("EACCES with text")
                << EACCES << QStringLiteral("open") << QStringLiteral("open: (0x0d) Permission denied");
    }

    void osErrorPrefix()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // errno is set right before the call because failureFromOsNow reads it at that moment, and
        // any call in between could change it.
        errno = code;
        // The developer text is the caller's text followed by ": " when that text is non-empty,
        // then the code as two hex digits (ENOSPC gives 0x1c), then the system's description. No
        // user message or cause is attached.
        const Result<> r = failureFromOsNow(LOC, text);
        QCOMPARE(r.devMessage(), expected);
        QCOMPARE(r.devMessage().count(QStringLiteral("(0x")), 1);
        QVERIFY(r.findUserMessage().isEmpty());
        QVERIFY(!r.cause());
    }

    void interruption()
    {
        // outcome records progress: 1 after the first check passes, 2 if the second check also
        // passes, 3 if the second check throws, and 4 if the first one throws.
        std::atomic<int> outcome{ 0 };
        std::atomic<bool> go{ false };
        QThread *worker = QThread::create([&] {
            try {
                checkInterruption();
                outcome = 1;
                while (!go)
                    QThread::msleep(10);
                checkInterruption();
                outcome = 2;
            } catch (const InterruptedException &) {
                outcome = outcome == 1 ? 3 : 4;
            }
        });
        worker->start();
        // Interruption is requested only after the worker has passed its first check, and before
        // go releases it, so the second check must throw and leave 3.
        QTRY_COMPARE_WITH_TIMEOUT(outcome.load(), 1, 60000);
        worker->requestInterruption();
        go = true;
        QVERIFY(worker->wait(60000));
        delete worker;
        QCOMPARE(outcome.load(), 3);
        // The calling thread has no request of its own.
        checkInterruption();
    }
};

KAVLO_TEST_MAIN(TestResult)
#include "tst_result.moc"
