/*
 * Checks the platform helpers with table-driven Qt tests. OS names and architectures are
 * normalized to short tokens, comma-separated platform filters are matched against an OS and
 * architecture, and ${NAME} references are expanded from an environment. The filter rows depend on
 * the normalization rules checked first, so a change to normalizeOsName or normalizeOsArch shows
 * up in both tables. The current-platform checks and the system-information check pass only where
 * the running system reports linux on x86_64.
 */
#include "foundation/locations.h"
#include "foundation/platformutils.h"
#include "foundation/variableresolver.h"
#include "testsupport.h"

#include <QDir>

class TestPlatformUtils : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void currentPlatform()
    {
        // Pins the build host: this slot and filterOnThisPlatform hold only where getOsName and
        // getOsArch report linux and x86_64.
        QCOMPARE(PlatformUtils::getOsName(), QStringLiteral("linux"));
        QCOMPARE(PlatformUtils::getOsArch(), QStringLiteral("x86_64"));
    }

    void normalizeOsName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // Matching is by substring and ignores case, so "emacs" becomes mac, and win is tried
        // before linux, as the windows-linux row shows. Names that match nothing come back trimmed
        // with their case kept, and the empty name stays empty.
        QTest::newRow("windows 10") << "Windows 10"
                                    << "win";
        QTest::newRow("win stays") << "win"
                                   << "win";
        QTest::newRow("linux mixed case") << " GNU/Linux "
                                          << "linux";
        QTest::newRow("mac os x") << "Mac OS X"
                                  << "mac";
        QTest::newRow("macos") << "macos"
                               << "mac";
        QTest::newRow("contains mac") << "emacs"
                                      << "mac";
        QTest::newRow("windows before linux") << "windows-linux"
                                              << "win";
        QTest::newRow("unknown trimmed, case kept") << " FreeBSD "
                                                    << "FreeBSD";
        QTest::newRow("empty") << ""
                               << "";
    }

    void normalizeOsName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(PlatformUtils::normalizeOsName(name), expected);
    }

    void normalizeOsArch_data()
    {
        QTest::addColumn<QString>("arch");
        QTest::addColumn<QString>("expected");
        // Only exact lower-case spellings are known, after trimming: " i386" gives x86 and " amd64
        // " gives x86_64, while AMD64 and X86_64 pass through. An unknown value is returned
        // exactly as given, spaces included, unlike normalizeOsName, which trims unknown names.
        QTest::newRow("x86") << "x86"
                             << "x86";
        QTest::newRow("i386") << " i386"
                              << "x86";
        QTest::newRow("x86_64") << "x86_64"
                                << "x86_64";
        QTest::newRow("amd64 padded") << " amd64 "
                                      << "x86_64";
        QTest::newRow("capitals not known") << "AMD64"
                                            << "AMD64";
        QTest::newRow("X86_64 not known") << "X86_64"
                                          << "X86_64";
        QTest::newRow("unknown untrimmed") << " arm64 "
                                           << " arm64 ";
    }

    void normalizeOsArch()
    {
        QFETCH(QString, arch);
        QFETCH(QString, expected);
        QCOMPARE(PlatformUtils::normalizeOsArch(arch), expected);
    }

    // The filter grammar against a named platform, so the table holds on any build.
    void filterOnNamedPlatform_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("admitted");
        const QString mac = QStringLiteral("mac");
        // Each item is os[-arch[-rest]], and anything after a second dash is ignored. The os part
        // is normalized like normalizeOsName and the arch part like normalizeOsArch, with the
        // literal lower-case any matching everything. So " Mac OS X " and "mac-amd64" admit, while
        // "Any" and "mac-ANY" refuse because normalization keeps their case.
        for (const char *f : { "", ",,", "mac", "MAC", " Mac OS X ", "macos-x86_64", "mac-amd64", "mac-any", "any",
                     "any-x86_64", "any-any", "win,mac", "mac-x86_64-extra", " mac - x86_64 " })
            QTest::addRow("mac admits '%s'", f) << mac << QString::fromLatin1(f) << true;
        // An empty filter, or one made only of commas, admits everything. An item that is blank
        // after trimming matches nothing, and so does an empty os or arch part, as in "mac-" or
        // "-x86_64". One matching item is enough, and an item with no arch part admits any
        // architecture.
        for (const char *f : { "  ", " , ", "Any", "win", "linux-any", "mac-x86", "mac-i386", "mac-X86_64", "mac-",
                     "-x86_64", "darwin", "mac-ANY" })
            QTest::addRow("mac refuses '%s'", f) << mac << QString::fromLatin1(f) << false;
        const QString linux = QStringLiteral("linux");
        for (const char *f : { "linux", "LINUX", " Linux ", "linux-x86_64", "linux-amd64", "linux-any", "any",
                     "any-x86_64", "win,mac,linux", "linux-x86_64-extra" })
            QTest::addRow("linux admits '%s'", f) << linux << QString::fromLatin1(f) << true;
        // Same grammar against linux: an item naming another os refuses, even mac-any, and so does
        // an unknown arch such as arm64.
        for (const char *f : { "mac", "mac-any", "win", "linux-x86", "linux-arm64", "linux-", "-x86_64", "gnu", "Any" })
            QTest::addRow("linux refuses '%s'", f) << linux << QString::fromLatin1(f) << false;
    }

    void filterOnNamedPlatform()
    {
        QFETCH(QString, os);
        QFETCH(QString, filter);
        QFETCH(bool, admitted);
        // The architecture is fixed to x86_64, so only the os and the spelling of the arch vary
        // between rows.
        QCOMPARE(PlatformUtils::isValidPlatform(filter, os, QStringLiteral("x86_64")), admitted);
    }

    // This build's own platform: Linux on x86-64.
    void filterOnThisPlatform_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("only commas") << ",," << true;
        QTest::newRow("blank item") << "  " << false;
        QTest::newRow("linux") << "linux" << true;
        QTest::newRow("linux-amd64") << "linux-amd64" << true;
        // These rows use the one-argument overload, which takes the running system's os and
        // architecture. Items are trimmed, so " linux-x86_64" after the comma still matches.
        QTest::newRow("mac then linux") << "mac, linux-x86_64" << true;
        QTest::newRow("any-any") << "any-any" << true;
        QTest::newRow("mac") << "mac" << false;
        QTest::newRow("win-x86_64") << "win-x86_64" << false;
        QTest::newRow("linux-x86") << "linux-x86" << false;
    }

    void filterOnThisPlatform()
    {
        QFETCH(QString, filter);
        QFETCH(bool, admitted);
        QCOMPARE(PlatformUtils::isValidPlatform(filter), admitted);
    }

    void resolveVariables_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // A reference is ${ followed by the shortest run up to the next }. Unknown and empty names
        // expand to nothing and ${$} yields a literal dollar. A $ without a brace, or a reference
        // without its closing brace, is kept as written.
        QTest::newRow("known") << "${HOME}/x"
                               << "/h/x";
        QTest::newRow("missing") << "${MISSING}a"
                                 << "a";
        QTest::newRow("empty name") << "a${}b"
                                    << "ab";
        QTest::newRow("literal dollar") << "${$}{HOME}"
                                        << "${HOME}";
        QTest::newRow("no brace") << "$HOME"
                                  << "$HOME";
        QTest::newRow("unclosed") << "${HOME"
                                  << "${HOME";
        QTest::newRow("two") << "${A}${B}"
                             << "ab-value";
        // Substituted values are not scanned again, so C's value ${B} appears literally instead of
        // b-value.
        QTest::newRow("value not searched again") << "[${C}]"
                                                  << "[${B}]";
        QTest::newRow("empty value") << "x${E}y"
                                     << "xy";
        QTest::newRow("shortest name") << "${A}}"
                                       << "a}";
        // Lookup is case-sensitive: home is not HOME, so the reference expands to the empty
        // string.
        QTest::newRow("case-sensitive lookup") << "${home}"
                                               << "";
        QTest::newRow("no references") << "plain text"
                                       << "plain text";
    }

    void resolveVariables()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // A default QProcessEnvironment starts empty, so only the five names inserted below are
        // defined for the rows; E is present with an empty value.
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), QStringLiteral("/h"));
        env.insert(QStringLiteral("A"), QStringLiteral("a"));
        env.insert(QStringLiteral("B"), QStringLiteral("b-value"));
        env.insert(QStringLiteral("C"), QStringLiteral("${B}"));
        env.insert(QStringLiteral("E"), QString());
        QCOMPARE(PlatformUtils::resolveVariables(text, env), expected);
    }

    void variableResolver()
    {
        // Values are captured when the resolver is built: the later qputenv and the insert of the
        // same name both leave the result at before.
        qputenv("KAVLO_TEST_RESOLVER", "before");
        VariableResolver resolver;
        qputenv("KAVLO_TEST_RESOLVER", "after");
        resolver.insert(QStringLiteral("KAVLO_TEST_RESOLVER"), QStringLiteral("inserted"));
        QCOMPARE(resolver.resolveString(QStringLiteral("${KAVLO_TEST_RESOLVER}")), QStringLiteral("before"));
        // The resolver also predefines a variable for the main application file, which it gives
        // with native separators.
        QCOMPARE(resolver.resolveString(QStringLiteral("${KAVLO2}")),
                QDir::toNativeSeparators(Locations::fileMainApp()));
        // Removes the variable so later tests in the same process do not see it.
        qunsetenv("KAVLO_TEST_RESOLVER");
    }

    void getSysInfo()
    {
        // The report is a Slovak heading, a dashed underline and then key: value lines starting
        // with buildAbi. Requiring exactly ten newlines pins the number of lines.
        const QString info = ::getSysInfo();
        QVERIFY(info.startsWith(QStringLiteral("Systémové infromácie\n-----------------------\nbuildAbi: ")));
        QVERIFY(info.contains(QStringLiteral("\nkernelType: linux\n")));
        QCOMPARE(info.count(QLatin1Char('\n')), 10);
    }
};

KAVLO_TEST_MAIN(TestPlatformUtils)
#include "tst_platformutils.moc"
