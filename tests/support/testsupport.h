#pragma once

#include <QApplication>
#include <QString>
#include <QtTest>

namespace kavlo::test {

// Points HOME at a fresh temporary folder (kept until the process ends) and selects the
// offscreen platform. Runs before anything asks Locations for a path.
void prepareProcess();

// The temporary HOME of this test process.
QString homeDir();

// Path of a helper program built from tests/**/helper_<name>.cpp.
QString helperPath(const QString &name);

// Writes `bytes` to `path`, creating missing parent folders; stops the test program when that fails.
void writeFile(const QString &path, const QByteArray &bytes);

// The contents of `path`; a null QByteArray when it cannot be read.
QByteArray readFile(const QString &path);

// Forgets every descriptor this process and the configuration folder know: the http_cache rows, the descriptor
// caches of VexoManager and InstallationManager, and the product store. False when the table cannot be emptied.
bool forgetDescriptors();

} // namespace kavlo::test

#define KAVLO_TEST_MAIN(TestObject)                                                                                    \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        kavlo::test::prepareProcess();                                                                                 \
        QApplication app(argc, argv);                                                                                  \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
