/*
 * Tests how FileError builds its two texts. The developer text is English, "<prefix>: <Kind>
 * occured on file "<path>". Reason: <reason>". The user text is a translated per-kind sentence
 * with the path, followed by a translated reason for some errno values. Errors are made from a
 * kind code, from an errno value (fromPosix, fromOsNow), from a Qt device (fromQtNow) and wrapped
 * in Result through failure and failureFromOsNow. The errno text helpers of kavlo::utils are
 * checked in the C locale and in a German one. Where a call reads errno, the test sets errno
 * immediately before it.
 */
#include "foundation/fileerror.h"
#include "foundation/result.h"
#include "scopedprocesslocale.h"
#include "testsupport.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

class TestFileError : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A default FileError is null and has empty texts. A developer text alone makes it non-null,
    // even with an empty UserMessage.
    void nullError()
    {
        const FileError e;
        QVERIFY(e.isNull());
        QVERIFY(e.devMessage().isEmpty());
        QVERIFY(e.userMessage().isEmpty());
        QVERIFY(!FileError(QStringLiteral("dev"), UserMessage()).isNull());
    }

    // One row per QFileDevice::FileError value from 0 to 14, plus 15 and -1, which lie outside the
    // enum and both come out as "Unknown Error". Only read, write, open, remove, rename and copy
    // have a user sentence of their own. Every other kind, No Error included, gets the general
    // sentence.
    void kinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("userText");
        const QString general = QStringLiteral("Práca so súborom \"%1\" zlyhala.");
        QTest::newRow("0") << 0 << "No Error" << general;
        QTest::newRow("1") << 1 << "Read Error" << QStringLiteral("Čítanie zo súboru \"%1\" zlyhalo.");
        QTest::newRow("2") << 2 << "Write Error" << QStringLiteral("Zápis do súboru \"%1\" zlyhal.");
        QTest::newRow("3") << 3 << "Fatal Error" << general;
        QTest::newRow("4") << 4 << "Resource Error" << general;
        QTest::newRow("5") << 5 << "Open Error" << QStringLiteral("Nepodarilo sa otvoriť súbor \"%1\".");
        QTest::newRow("6") << 6 << "Abort Error" << general;
        QTest::newRow("7") << 7 << "TimeOut Error" << general;
        QTest::newRow("8") << 8 << "Unspecified Error" << general;
        QTest::newRow("9") << 9 << "Remove Error" << QStringLiteral("Nepodarilo sa odstrániť súbor \"%1\".");
        QTest::newRow("10") << 10 << "Rename Error" << QStringLiteral("Nepodarilo sa premenovať súbor \"%1\".");
        QTest::newRow("11") << 11 << "Position Error" << general;
        QTest::newRow("12") << 12 << "Resize Error" << general;
        QTest::newRow("13") << 13 << "Permissions Error" << general;
        QTest::newRow("14") << 14 << "Copy Error" << QStringLiteral("Nepodarilo sa skopírovať súbor \"%1\".");
        QTest::newRow("15") << 15 << "Unknown Error" << general;
        QTest::newRow("-1") << -1 << "Unknown Error" << general;
    }

    void kinds()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(QString, userText);
        // The int from the data row is cast straight to the enum, so out-of-range values reach
        // qtErrorAsString unchanged.
        const auto k = static_cast<QFileDevice::FileError>(kind);
        QCOMPARE(kavlo::utils::qtErrorAsString(k), name);
        // errno 0 and no prefix: the developer text carries "why" as given, and the user text gets
        // no reason and no advice.
        const FileError e(QStringLiteral("/a/b.txt"), 0, k, QStringLiteral("why"), QString(), UserMessage());
        QCOMPARE(e.devMessage(), name + QStringLiteral(" occured on file \"/a/b.txt\". Reason: why"));
        QCOMPARE(e.userMessage().toString(), userText.arg(QStringLiteral("/a/b.txt")));
        QVERIFY(e.userMessage().advice().isEmpty());
        QVERIFY(!e.isNull());
    }

    // errno values that add a translated reason to the user text. Rows 0, EIO and EISDIR expect an
    // empty string, so nothing is appended for them.
    void reasons_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");
        QTest::newRow("EPERM") << EPERM << " Dôvod: Prístup odmietnutý.";
        QTest::newRow("EACCES") << EACCES << " Dôvod: Prístup odmietnutý.";
        QTest::newRow("ENOENT") << ENOENT << " Dôvod: Súbor alebo adresár nebol nájdený.";
        QTest::newRow("EEXIST") << EEXIST << " Dôvod: Súbor alebo adresár už existuje.";
        QTest::newRow("EINVAL") << EINVAL << " Dôvod: Neplatný názov súboru alebo adresára.";
        QTest::newRow("ETXTBSY") << ETXTBSY << " Dôvod: Súbor je používaný iným procesom.";
        QTest::newRow("ENOSPC") << ENOSPC << " Dôvod: Nedostatok voľného miesta.";
        QTest::newRow("EROFS") << EROFS << " Dôvod: Súbor je len na čítanie.";
        QTest::newRow("0") << 0 << "";
        QTest::newRow("EIO") << EIO << "";
        QTest::newRow("EISDIR") << EISDIR << "";
    }

    // The kind fixes the user sentence and errno fixes the appended reason. The developer reason
    // is the errno text in its form with the hex code, which errnoAsString gives when its flag is
    // false.
    void reasons()
    {
        QFETCH(int, code);
        QFETCH(QString, reason);
        const QString base = QStringLiteral("Nepodarilo sa otvoriť súbor \"/x\".");
        const FileError e = FileError::fromPosix(QStringLiteral("/x"), code, QString(), QFileDevice::OpenError);
        QCOMPARE(e.userMessage().toString(), base + reason);
        // The reason of the developer message is the system's own text with its code.
        QVERIFY(e.devMessage().endsWith(QStringLiteral("Reason: ") + kavlo::utils::errnoAsString(code, false)));
        // Kind and errno are independent: a given message gets the reason too.
        const FileError given = FileError::fromPosix(QStringLiteral("/x"), code, QString(), QFileDevice::ReadError,
                UserMessage(QStringLiteral("Moje."), QStringLiteral("Rada.")));
        // A caller's own message takes the place of the kind sentence, but it still gets the errno
        // reason appended, and its advice passes through untouched.
        QCOMPARE(given.userMessage().toString(), QStringLiteral("Moje.") + reason);
        QCOMPARE(given.userMessage().advice(), QStringLiteral("Rada."));
    }

    // Developer texts are English in any locale; Qt sets the process locale from the user's.
    void errnoTexts_data()
    {
        // Each row pairs an errno value with its expected hex prefix and English text. The prefix
        // shows at least two hex digits, for example 13 → "(0x0d) " and 256 → "(0x100) ". 256 has
        // no system text, so it reads "Unknown error 256". Every row runs once per locale, eight
        // rows in all.
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("text");
        struct Row
        {
            int code;
            const char *prefix;
            const char *text;
        };
        const Row rows[] = { { 2, "(0x02) ", "No such file or directory" }, { 13, "(0x0d) ", "Permission denied" },
            { 28, "(0x1c) ", "No space left on device" }, { 256, "(0x100) ", "Unknown error 256" } };
        for (const char *locale : { "C", "de_DE.UTF-8" })
            for (const Row &row : rows)
                QTest::addRow("%s %d", locale, row.code)
                        << QByteArray(locale) << row.code << QString::fromLatin1(row.prefix)
                        << QString::fromLatin1(row.text);
    }

    void errnoTexts()
    {
        QFETCH(QByteArray, locale);
        QFETCH(int, code);
        QFETCH(QString, prefix);
        QFETCH(QString, text);
        // Sets the process locale for the length of this row. isActive is false when the system
        // lacks that locale, and the row then fails with the setup hint.
        const kavlo::test::ScopedProcessLocale scoped(locale.constData());
        QVERIFY2(scoped.isActive(), "locale missing: run scripts/setup.sh");
        // Proves that strerror really answers in German under this locale, so the English checks
        // below show that the helpers do not depend on it.
        if (locale != "C") // the system itself answers in German here
            QCOMPARE(QString::fromUtf8(std::strerror(ENOENT)), QStringLiteral("Datei oder Verzeichnis nicht gefunden"));

        // A true flag drops the "(0x..) " prefix and false keeps it. osErrorAsString with a code
        // follows the same flag meaning.
        QCOMPARE(kavlo::utils::errnoAsString(code, true), text);
        QCOMPARE(kavlo::utils::errnoAsString(code, false), prefix + text);
        QCOMPARE(kavlo::utils::osErrorAsString(code, false), prefix + text);
        QCOMPARE(kavlo::utils::osErrorAsString(code, true), text);
        // errno is set afresh before every read of it, since any library call in between may leave
        // errno changed.
        errno = code;
        QCOMPARE(kavlo::utils::osErrorAsCode(), qint64(code));
        errno = code;
        QCOMPARE(kavlo::utils::osErrorAsErrno(), code);
        errno = code;
        QCOMPARE(kavlo::utils::osErrorAsString(false), prefix + text);
        // Given a code, osErrorAsErrno converts it without looking at errno.
        QCOMPARE(kavlo::utils::osErrorAsErrno(qint64(code)), code);
        // fromPosix without a kind files the error as Unspecified Error.
        QCOMPARE(FileError::fromPosix(QStringLiteral("/p"), code, QString()).devMessage(),
                QStringLiteral("Unspecified Error occured on file \"/p\". Reason: ") + prefix + text);
        errno = code;
        // failureFromOsNow joins its text and the errno text with ": " and adds no file wording.
        QCOMPARE(failureFromOsNow(LOC, QStringLiteral("open")).devMessage(), QStringLiteral("open: ") + prefix + text);
    }

    // A prefix is trimmed, and an all-blank prefix is dropped together with its ": ". A blank user
    // message counts as none and is replaced by the kind sentence, while a non-blank one stays.
    void prefixAndUserMessage_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("givenMessage");
        QTest::addColumn<QString>("devStart");
        QTest::addColumn<QString>("userStart");
        const QString kindText = QStringLiteral("Zápis do súboru \"/p\" zlyhal.");
        QTest::newRow("no prefix") << ""
                                   << ""
                                   << "Write Error" << kindText;
        QTest::newRow("blank prefix") << "   "
                                      << ""
                                      << "Write Error" << kindText;
        QTest::newRow("prefix trimmed") << "  Saving  "
                                        << ""
                                        << "Saving: Write Error" << kindText;
        QTest::newRow("given message stays") << ""
                                             << "Vlastná správa."
                                             << "Write Error"
                                             << "Vlastná správa.";
        QTest::newRow("blank message replaced") << ""
                                                << "  \t"
                                                << "Write Error" << kindText;
    }

    void prefixAndUserMessage()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, givenMessage);
        QFETCH(QString, devStart);
        QFETCH(QString, userStart);
        // EACCES makes every row end its user text with the access-denied reason.
        const FileError e(QStringLiteral("/p"), EACCES, QFileDevice::WriteError, QStringLiteral("r"), prefix,
                UserMessage(givenMessage, QString()));
        QCOMPARE(e.devMessage(), devStart + QStringLiteral(" occured on file \"/p\". Reason: r"));
        QCOMPARE(e.userMessage().toString(), userStart + QStringLiteral(" Dôvod: Prístup odmietnutý."));
    }

    // Paths and reasons that contain %1, %2, %3 or URL escapes must come out verbatim. Text
    // already put into the message must never be filled again by a later placeholder step.
    void placeholdersFilledOnce_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("percent-two in path") << "/d/a%2b%1c"
                                             << "plain";
        QTest::newRow("URL escape in path") << "/d/file%20name%3"
                                            << "r";
        QTest::newRow("percent in reason") << "/d/x"
                                           << "50% %1 %2 %3 done";
    }

    void placeholdersFilledOnce()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        const FileError e(path, ENOENT, QFileDevice::OpenError, reason, QStringLiteral("pre"), UserMessage());
        QCOMPARE(e.devMessage(),
                QStringLiteral("pre: Open Error occured on file \"") + path + QStringLiteral("\". Reason: ") + reason);
        QCOMPARE(e.userMessage().toString(),
                QStringLiteral("Nepodarilo sa otvoriť súbor \"") + path
                        + QStringLiteral("\". Dôvod: Súbor alebo adresár nebol nájdený."));
    }

    // Opening a file in a missing folder fails as OpenError. fromQtNow takes the kind and reason
    // from the QFile and shows the path with native separators. The user text ends with the
    // missing-file reason.
    void openInMissingFolder()
    {
        QTemporaryDir tmp;
        QFile file(tmp.filePath(QStringLiteral("missing/f.txt")));
        QVERIFY(!file.open(QIODevice::ReadOnly));
        const FileError e = FileError::fromQtNow(file, QStringLiteral("Loading settings"));
        const QString native = QDir::toNativeSeparators(file.fileName());
        QCOMPARE(e.devMessage(),
                QStringLiteral("Loading settings: Open Error occured on file \"%1\". Reason: %2")
                        .arg(native, file.errorString()));
        QCOMPARE(e.userMessage().toString(),
                QStringLiteral("Nepodarilo sa otvoriť súbor \"%1\". Dôvod: Súbor alebo adresár nebol nájdený.")
                        .arg(native));

        // Through the QIODevice overload the file is still recognised.
        QFile again(file.fileName());
        QVERIFY(!again.open(QIODevice::ReadOnly));
        const QIODevice &device = again;
        QCOMPARE(FileError::fromQtNow(device, QStringLiteral("Loading settings")).devMessage(), e.devMessage());

        // Wrapping the error in a Result keeps both texts and adds no cause.
        const Result<> r = failure(LOC, e);
        QCOMPARE(r.devMessage(), e.devMessage());
        QCOMPARE(r.findUserMessage().toString(), e.userMessage().toString());
        QVERIFY(!r.cause());
    }

    // A QBuffer has no file name, so the path becomes "Unknown file" and the kind Unspecified
    // Error. errno is cleared first, so the user text ends without a reason.
    void bufferIsUnknownFile()
    {
        QBuffer buffer;
        errno = 0;
        const FileError e = FileError::fromQtNow(buffer, QString());
        QVERIFY2(e.devMessage().startsWith(QStringLiteral("Unspecified Error occured on file \"Unknown file\"")),
                qPrintable(e.devMessage()));
        QCOMPARE(e.userMessage().toString(), QStringLiteral("Práca so súborom \"Unknown file\" zlyhala."));
    }

    // A real full disk: /dev/full refuses every write with ENOSPC.
    void writeToFullDevice()
    {
        QFile full(QStringLiteral("/dev/full"));
        // Unbuffered, so write goes to the device at once and fails there rather than at a later
        // flush.
        QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray data(4096, 'x');
        QCOMPARE(full.write(data), qint64(-1));
        // Qt files a full disk under ResourceError; the reason still comes from errno.
        QCOMPARE(full.error(), QFileDevice::ResourceError);
        // ResourceError has no sentence of its own, so the user text is the general one followed
        // by the full-disk reason taken from errno.
        const FileError e = FileError::fromQtNow(full, QStringLiteral("Writing"));
        QVERIFY2(e.devMessage().startsWith(
                         QStringLiteral("Writing: Resource Error occured on file \"/dev/full\". Reason: ")),
                qPrintable(e.devMessage()));
        QCOMPARE(e.userMessage().toString(),
                QStringLiteral("Práca so súborom \"/dev/full\" zlyhala. Dôvod: Nedostatok voľného miesta."));

        // The same failure through the operating system call itself.
        errno = 0;
        // Raw write on the same descriptor. errno was cleared before it, so the ENOSPC that
        // fromOsNow reads comes from this call.
        QCOMPARE(::write(full.handle(), data.constData(), data.size()), ssize_t(-1));
        const FileError os = FileError::fromOsNow(QStringLiteral("/dev/full"), QString(), QFileDevice::WriteError);
        QCOMPARE(os.devMessage(),
                QStringLiteral("Write Error occured on file \"/dev/full\". Reason: (0x1c) No space left on device"));
        QVERIFY(os.userMessage().toString().endsWith(QStringLiteral(" Dôvod: Nedostatok voľného miesta.")));

        // failureFromOsNow makes a Result with a developer text only. findUserMessage stays empty.
        errno = ENOSPC;
        const Result<> r = failureFromOsNow(LOC, QStringLiteral("Writing /dev/full"));
        QCOMPARE(r.devMessage(), QStringLiteral("Writing /dev/full: (0x1c) No space left on device"));
        QVERIFY(r.findUserMessage().isEmpty());
    }

    // With a prefix and no kind, fromOsNow reading errno gives the same texts as fromPosix given
    // that errno. EEXIST is 17, shown as "(0x11)".
    void fromOsNowWithoutKind()
    {
        errno = EEXIST;
        const FileError e = FileError::fromOsNow(QStringLiteral("/q"), QStringLiteral("mkdir"));
        QCOMPARE(e.devMessage(),
                QStringLiteral("mkdir: Unspecified Error occured on file \"/q\". Reason: (0x11) File exists"));
        QCOMPARE(e.userMessage().toString(),
                QStringLiteral("Práca so súborom \"/q\" zlyhala. Dôvod: Súbor alebo adresár už existuje."));
        const FileError p = FileError::fromPosix(QStringLiteral("/q"), EEXIST, QStringLiteral("mkdir"));
        QCOMPARE(p.devMessage(), e.devMessage());
        QCOMPARE(p.userMessage().toString(), e.userMessage().toString());
    }
};

KAVLO_TEST_MAIN(TestFileError)
#include "tst_fileerror.moc"
