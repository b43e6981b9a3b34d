// Stands in for kavlo2 where a test installation record names it. Appends its arguments as one JSON array
// line to $HOME/kavlo2-runs.txt, then acts on its first URI:
//   test:exit:N        ends with N, writing nothing
//   test:crash         dies by a signal
//   test:ready-exit:N  writes one byte to standard output (as a ready application would), then ends with N
//   test:print:N:TEXT  writes TEXT to standard output and standard error, then ends with N
//   test:app:MODE      runs helper_nmapplication MODE with the application arguments (after "--"), sharing
//                      standard input and output, and ends with its code, as kavlo2 waits for its application;
//                      once the application has ended, a line is appended to $HOME/kavlo2-ended.txt
// Anything else ends with 0.
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);

    QFile runs(qEnvironmentVariable("HOME") + QLatin1String("/kavlo2-runs.txt"));
    if (!runs.open(QIODevice::WriteOnly | QIODevice::Append))
        return 90;
    runs.write(QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n');
    runs.close();

    // Options come before the first positional argument; the URIs end at "--".
    qsizetype first = 0;
    while (first < arguments.size() && arguments[first].startsWith(QLatin1Char('-'))
            && arguments[first] != QLatin1String("--"))
        ++first;
    const qsizetype separator = arguments.indexOf(QStringLiteral("--"), first);
    const QString script = first < arguments.size() && first != separator ? arguments[first] : QString();
    const QStringList applicationArguments = separator < 0 ? QStringList() : arguments.mid(separator + 1);

    const QStringList step = script.split(QLatin1Char(':'));
    if (step.value(0) != QLatin1String("test"))
        return 0;
    const QString action = step.value(1);
    if (action == QLatin1String("exit"))
        return step.value(2).toInt();
    if (action == QLatin1String("crash")) {
        ::raise(SIGKILL);
        return 92;
    }
    if (action == QLatin1String("ready-exit")) {
        const char byte = 'R';
        if (::write(STDOUT_FILENO, &byte, 1) != 1)
            return 91;
        return step.value(2).toInt();
    }
    if (action == QLatin1String("print")) {
        const QByteArray text = step.mid(3).join(QLatin1Char(':')).toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        std::fflush(stdout);
        return step.value(2).toInt();
    }
    if (action == QLatin1String("app")) {
        QProcess application;
        application.setProcessChannelMode(QProcess::ForwardedChannels);
        application.setInputChannelMode(QProcess::ForwardedInputChannel);
        application.start(QCoreApplication::applicationDirPath() + QLatin1String("/helper_nmapplication"),
                QStringList{ step.value(2) } + applicationArguments);
        if (!application.waitForStarted(-1))
            return 62;
        application.waitForFinished(-1);
        QFile ended(qEnvironmentVariable("HOME") + QLatin1String("/kavlo2-ended.txt"));
        if (ended.open(QIODevice::WriteOnly | QIODevice::Append))
            ended.write("ended\n");
        ended.close();
        return application.exitStatus() == QProcess::CrashExit ? 61 : application.exitCode();
    }
    return 0;
}
