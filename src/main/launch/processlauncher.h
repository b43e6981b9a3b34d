#pragma once

#include "foundation/usermessage.h"
#include "launch/kavloexitcode.h"

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs the launched application as a child of the launcher and turns its end into a KavloExitCode. The child
// shares the launcher's standard input and output (the host waits for its first output byte); its standard error
// is copied to the run's ".err.txt" log and to the launcher's own standard error when file logging is on.
class ProcessLauncher : public QObject
{
    Q_OBJECT

public:
    // `env` is the child's whole environment; `program` is started directly, never through a shell.
    ProcessLauncher(const QString &workingDir, const QString &program, const QStringList &args,
            const QProcessEnvironment &env, QObject *parent = nullptr);

    QString workingDir() const { return m_workingDir; }
    QString program() const { return m_program; }
    QStringList args() const { return m_args; }
    QProcessEnvironment env() const { return m_env; }

    // Starts the child and returns at once; the outcome comes through the signals. Called once per object.
    void launch();

signals:
    void started();
    // Emitted exactly once per launch: when the child has ended, or could not be started (then without
    // started()). The title and user message are always empty here; the receiver supplies the user's texts.
    void finished(KavloExitCode kvExitCode, int appExitCode, QString devMessage, QString titleMessage,
            UserMessage userMessage);

private slots:
    void procStarted();
    void procFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void procErrorOccurred(QProcess::ProcessError error);
    void readyReadStandardError();

private:
    void finish(KavloExitCode kvExitCode, int appExitCode, const QString &devMessage);
    // Copies what the child has written to its standard error so far to the error log and to our own.
    void copyStandardError(QProcess *process);

    QString m_workingDir;
    QString m_program;
    QStringList m_args;
    QProcessEnvironment m_env;
    QProcess *m_process = nullptr;
    bool m_capturing = false;
    bool m_finished = false;
};
