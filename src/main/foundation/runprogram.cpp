/*
 * Runs external programs synchronously, without a time limit. runProgram lets the child share this
 * process's channels and turns a non-zero exit into a failure, giving a user message only when the
 * program could not start. runProgramCaptured merges the child's output streams, gives it no
 * input, logs what it printed, then reports a start failure, a crash or a non-zero exit code.
 */
#include "foundation/runprogram.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>

Result<> runProgram(QString program, QStringList arguments)
{
    // QProcess::execute returns -2 when the program cannot be started, -1 when it crashes, and
    // otherwise its exit code.
    const int code = QProcess::execute(program, arguments);
    if (code == 0)
        return success();
    const QString dev = QStringLiteral("Failed to execute \"%1\" %2 Exit code: %3")
                                .arg(program, arguments.join(QLatin1Char(' ')), QString::number(code));
    UserMessage user;
    // Only a program that could not start gets a user message; a crash or non-zero exit leaves it
    // empty.
    if (code == -2)
        user = UserMessage(QCoreApplication::translate(
                                   "Utils", "Nepodarilo sa spustiť program \"%1\". Skontrolujte, či je nainštalovaný.")
                                   .arg(program),
                QString());
    return Result<>(LOC, dev, user);
}

Result<> runProgramCaptured(QString program, QStringList arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The child reads from the null device, never from this process's input.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // Waiting for the end, without a limit, happens only after a successful start.
    const bool started = process.waitForStarted(-1);
    if (started)
        process.waitForFinished(-1);
    // The output is read in one piece after the end and logged even when the run failed.
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    const QString command = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    if (!output.isEmpty())
        qInfo().noquote() << "Output of" << command << ":\n" << output;
    if (!started)
        return failure(LOC, QStringLiteral("Failed to start \"%1\": %2").arg(command, process.errorString()));
    // A crash is checked before the exit code, whose value is not meaningful after one.
    if (process.exitStatus() != QProcess::NormalExit)
        return failure(LOC, QStringLiteral("\"%1\" crashed").arg(command));
    if (process.exitCode() != 0)
        return failure(LOC, QStringLiteral("\"%1\" ended with exit code %2").arg(command).arg(process.exitCode()));
    return success();
}
