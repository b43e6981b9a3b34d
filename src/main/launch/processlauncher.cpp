#include "launch/processlauncher.h"

#include "foundation/logger.h"

#include <QFile>
#include <cstdio>

ProcessLauncher::ProcessLauncher(const QString &workingDir, const QString &program, const QStringList &args,
        const QProcessEnvironment &env, QObject *parent)
    : QObject(parent), m_workingDir(workingDir), m_program(program), m_args(args), m_env(env)
{ }

void ProcessLauncher::launch()
{
    m_process = new QProcess(this);
    m_process->setWorkingDirectory(m_workingDir);
    m_process->setProcessEnvironment(m_env);
    m_process->setInputChannelMode(QProcess::ForwardedInputChannel);
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);

    // Standard error is captured only once the log is open: a captured channel that nobody reads would
    // fill its pipe and stop the child.
    QFile *errFile = Logger::errFile;
    if (errFile) {
        if (!errFile->isOpen()) {
            errFile->open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        if (errFile->isOpen() && errFile->isWritable()) {
            m_capturing = true;
            m_process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
            m_process->setReadChannel(QProcess::StandardError);
            connect(m_process, &QProcess::readyReadStandardError, this, &ProcessLauncher::readyReadStandardError);
        }
    }

    connect(m_process, &QProcess::finished, this, &ProcessLauncher::procFinished);
    connect(m_process, &QProcess::started, this, &ProcessLauncher::procStarted);
    connect(m_process, &QProcess::errorOccurred, this, &ProcessLauncher::procErrorOccurred);

    // A list, never a command line: installed paths hold blanks.
    m_process->start(m_program, m_args, QIODevice::ReadWrite);
}

void ProcessLauncher::procStarted()
{
    emit started();
}

void ProcessLauncher::procFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // What the child wrote last may still wait in the pipe.
    if (m_capturing)
        copyStandardError(qobject_cast<QProcess *>(sender()));
    if (exitStatus == QProcess::CrashExit) {
        finish(KavloExitCode::ApplicationCrashed, 0, QStringLiteral("The process terminated unexpectedly"));
    } else {
        finish(KavloExitCode::Success, exitCode, QStringLiteral("The process terminated successfully"));
    }
}

void ProcessLauncher::procErrorOccurred(QProcess::ProcessError error)
{
    switch (error) {
    case QProcess::FailedToStart:
    case QProcess::UnknownError: {
        QString devMessage;
        if (const QProcess *process = qobject_cast<QProcess *>(sender())) {
            devMessage = process->errorString() + QLatin1Char(' ') + process->program() + QLatin1Char(' ')
                    + process->arguments().join(QLatin1Char(' '));
        }
        finish(KavloExitCode::UnknownError, 0, devMessage);
        break;
    }
    case QProcess::Crashed: // procFinished follows and reports it
    case QProcess::Timedout:
    case QProcess::ReadError:
    case QProcess::WriteError: break;
    }
}

void ProcessLauncher::readyReadStandardError()
{
    copyStandardError(qobject_cast<QProcess *>(sender()));
}

void ProcessLauncher::finish(KavloExitCode kvExitCode, int appExitCode, const QString &devMessage)
{
    // Qt reports a failed start, a crash and an end in several signals, in an order of its own.
    if (m_finished)
        return;
    m_finished = true;
    emit finished(kvExitCode, appExitCode, devMessage, QString(), UserMessage());
}

void ProcessLauncher::copyStandardError(QProcess *process)
{
    if (!process)
        return;
    const QByteArray bytes = process->readAllStandardError();
    if (bytes.isEmpty())
        return;
    if (QFile *errFile = Logger::errFile) {
        errFile->write(bytes);
        errFile->flush();
    }
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
