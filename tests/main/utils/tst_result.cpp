/*
 * Tests how Result chains failures. A default Result counts as a failure with empty messages.
 * trace() writes at most 100 levels and marks deeper ones as truncated. findUserMessage() takes
 * the message and the advice from different levels, and failureFromOsNow() puts the errno code in
 * front of its text. chain() builds from the deepest level upward, so level 1 ends up on top.
 */
#include "result.h"
#include "testsupport.h"

#include <cerrno>

class TestResult : public QObject
{
    Q_OBJECT

private:
    // A chain of `levels` failures, level i carrying "dev<i>".
    static Result<> chain(int levels)
    {
        Result<> r = failure(Loc("/a/b/file.cpp", levels, "f()"), QStringLiteral("dev%1").arg(levels));
        for (int i = levels - 1; i >= 1; --i)
            r = failure(Loc("/a/b/file.cpp", i, "f()"), QStringLiteral("dev%1").arg(i), r);
        return r;
    }

private Q_SLOTS:
    void defaultIsFailure()
    {
        Result<int> r;
        QVERIFY(r.isError());
        QCOMPARE(r.value, 0);
        QVERIFY(r.findUserMessage().toString().isEmpty());
        QVERIFY(r.devMessage().isEmpty());
        // Even a default Result yields one trace frame, with empty function and file names and
        // line -1.
        QCOMPARE(r.trace(), QStringLiteral("\n   at  (:-1)\n"));
        QVERIFY(success().isSuccess());
    }

    void traceLevels_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<int>("writtenLevels");
        QTest::addColumn<bool>("truncated");
        QTest::newRow("1") << 1 << 1 << false;
        QTest::newRow("2") << 2 << 2 << false;
        QTest::newRow("100") << 100 << 100 << false;
        // With 101 levels, 100 frames are written and a "Caused by: <truncated>" line takes the
        // place of the 101st.
        QTest::newRow("101") << 101 << 100 << true;
    }

    void traceLevels()
    {
        QFETCH(int, levels);
        QFETCH(int, writtenLevels);
        QFETCH(bool, truncated);
        const QString trace = chain(levels).trace();
        // Each frame shows only the file name "file.cpp" of the path "/a/b/file.cpp" given to Loc,
        // so this count matches every frame written.
        QCOMPARE(trace.count(QStringLiteral("\n   at f() (file.cpp:")), writtenLevels);
        QCOMPARE(trace.endsWith(QStringLiteral("Caused by: <truncated>\n")), truncated);
        QVERIFY(trace.startsWith(QStringLiteral("dev1\n   at f() (file.cpp:1)\n")));
        if (levels >= 2)
            QVERIFY(trace.contains(QStringLiteral("Caused by: dev2\n   at f() (file.cpp:2)\n")));
    }

    void userMessageWalk()
    {
        // The message comes from the top level and the advice from the innermost level; the search
        // passes middle, which carries no user message at all.
        Result<> inner(LOC, QString(), UserMessage(QString(), QStringLiteral("advice3")));
        Result<> middle = failure(LOC, QStringLiteral("m"), inner);
        Result<> top(LOC, QString(), UserMessage(QStringLiteral("message1"), QString()), middle);
        const UserMessage m = top.findUserMessage();
        QCOMPARE(m.toString(), QStringLiteral("message1"));
        QCOMPARE(m.advice(), QStringLiteral("advice3"));
        // The top's own dev message is empty, so devMessage() reports the first non-empty one,
        // middle's "m".
        QCOMPARE(top.devMessage(), QStringLiteral("m"));
    }

    void osErrorPrefix_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("ENOENT") << ENOENT << QStringLiteral("(0x02) ");
        QTest::newRow("ENOSPC") << ENOSPC << QStringLiteral("(0x1c) ");
    }

    void osErrorPrefix()
    {
        QFETCH(int, code);
        QFETCH(QString, prefix);
        // errno is set just before the call, since failureFromOsNow reads it when called; nothing
        // between may change it.
        errno = code;
        const Result<> r = failureFromOsNow(LOC, QString());
        // The dev message is a single "(0x..) " prefix with the code in two hex digits, then
        // exactly strerror's text; the empty message adds nothing.
        QVERIFY(r.devMessage().startsWith(prefix));
        QCOMPARE(r.devMessage().count(QStringLiteral("(0x")), 1);
        QCOMPARE(r.devMessage().mid(prefix.size()), QString::fromUtf8(strerror(code)));
    }
};

KAVLO_TEST_MAIN(TestResult)
#include "tst_result.moc"
