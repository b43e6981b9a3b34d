/*
 * Runs a helper executable through runProgram to check how success, a non-zero exit, a crash and a
 * missing program are reported, and that arguments reach the program verbatim. Each failure
 * carries a developer text that names the program and ends with its arguments and exit code. Only
 * the case where the program cannot start adds a user message.
 */
#include "foundation/runprogram.h"
#include "testsupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

using kavlo::test::readFile;

class TestRunProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runProgram_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("devEnd");
        QTest::addColumn<QString>("userMessage");
        const QString helper = kavlo::test::helperPath(QStringLiteral("helper_program"));
        const QString missing = QStringLiteral("/nonexistent/kavlo2-no-such-program");
        // The developer text ends with the arguments and the exit code: the child's own code for a
        // normal exit, -1 after a crash, and -2 when the program could not be started.
        QTest::newRow("exit 0") << helper << QStringList{ "exit", "0" } << true << QString() << QString();
        QTest::newRow("exit 3") << helper << QStringList{ "exit", "3" } << false << "exit 3 Exit code: 3" << QString();
        QTest::newRow("crash") << helper << QStringList{ "crash" } << false << "crash Exit code: -1" << QString();
        QTest::newRow("missing program")
                << missing << QStringList{ "a" } << false << "a Exit code: -2"
                << QStringLiteral("Nepodarilo sa spustiť program \"%1\". Skontrolujte, či je nainštalovaný.")
                           .arg(missing);
    }

    void runProgram()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(bool, ok);
        QFETCH(QString, devEnd);
        QFETCH(QString, userMessage);
        const Result<> r = ::runProgram(program, arguments);
        QCOMPARE(r.isSuccess(), ok);
        if (ok)
            return;
        QVERIFY2(r.devMessage().startsWith(QStringLiteral("Failed to execute \"%1\"").arg(program)),
                qPrintable(r.devMessage()));
        QVERIFY2(r.devMessage().endsWith(devEnd), qPrintable(r.devMessage()));
        QCOMPARE(r.findUserMessage().toString(), userMessage);
        QVERIFY(r.findUserMessage().advice().isEmpty());
    }

    void runProgramPassesArgumentsUnchanged()
    {
        QTemporaryDir tmp;
        const QString out = tmp.filePath(QStringLiteral("args.txt"));
        const QString marker = tmp.filePath(QStringLiteral("injected"));
        // Each argument holds something a shell would split, substitute or run. The helper writes
        // its arguments one per line to out, so an exact copy shows that no shell or placeholder
        // expansion took part.
        const QStringList args = { QStringLiteral("two words"), QStringLiteral("; touch ") + marker,
            QStringLiteral("$HOME"), QStringLiteral("'\"quoted\"'"), QStringLiteral("%1") };
        const Result<> r = ::runProgram(kavlo::test::helperPath(QStringLiteral("helper_program")),
                QStringList{ QStringLiteral("args"), out } + args);
        QVERIFY2(r.isSuccess(), qPrintable(r.trace()));
        QCOMPARE(QString::fromUtf8(readFile(out)), args.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        // The marker file would exist only if the touch text had been run as a command.
        QVERIFY(!QFileInfo::exists(marker));
    }
};

KAVLO_TEST_MAIN(TestRunProgram)
#include "tst_runprogram.moc"
