// Plays the launcher's headless installer ("--install --headless") for the self-update tests. Environment:
//   KAVLO_TEST_INSTALLER_RECORD  file to which one line is appended: the bundle name (below), the arguments
//                                and KV2_UPDATER, separated by "|"
//   KAVLO_TEST_INSTALLER_BUNDLE  the bundle this copy stands in (set by the starter script of each bundle)
//   KAVLO_TEST_INSTALLER_OUTPUT  percent-encoded bytes written to standard output (a NUL as %00)
//   KAVLO_TEST_INSTALLER_EXIT    exit code (0 when unset)
//   KAVLO_TEST_INSTALLER_CRASH   "1": dies from a signal instead
#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    const QByteArray record = qgetenv("KAVLO_TEST_INSTALLER_RECORD");
    if (!record.isEmpty()) {
        QByteArrayList fields{ qgetenv("KAVLO_TEST_INSTALLER_BUNDLE") };
        QByteArrayList arguments;
        for (int i = 1; i < argc; ++i)
            arguments.append(argv[i]);
        fields.append(arguments.join(' '));
        fields.append(qgetenv("KV2_UPDATER"));
        QFile file(QString::fromLocal8Bit(record));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return 99;
        file.write(fields.join('|') + '\n');
    }
    const QByteArray output = QByteArray::fromPercentEncoding(qgetenv("KAVLO_TEST_INSTALLER_OUTPUT"));
    std::fwrite(output.constData(), 1, size_t(output.size()), stdout);
    std::fflush(stdout);
    if (qgetenv("KAVLO_TEST_INSTALLER_CRASH") == "1")
        ::kill(::getpid(), SIGKILL);
    return qEnvironmentVariableIntValue("KAVLO_TEST_INSTALLER_EXIT");
}
