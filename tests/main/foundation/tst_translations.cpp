/*
 * Checks the program's translation catalogues in two ways. It runs lupdate over the sources into
 * temporary copies of the committed .ts files and compares the result, and it loads the compiled
 * catalogue from the resources under various default locales and translates known texts.
 * readCatalogue parses a .ts file into a map keyed by context and source, and isActive filters out
 * entries lupdate has retired. Every slot that changes the default locale relies on cleanup to
 * reset it.
 */
#include "testsupport.h"

#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>

namespace {

// Holds what readCatalogue keeps of one message: the translation text, the translation's type
// attribute, and whether a translator comment marked it.
struct Entry
{
    QString translation;
    QString type; // empty when finished, else "unfinished", "vanished" or "obsolete"
    bool untranslated = false; // stays Slovak in every language on purpose
};

// (context, source) -> entry of a .ts catalogue.
using Catalogue = QMap<QPair<QString, QString>, Entry>;

// Reads the XML element by element while tracking the current context and source. A message start
// resets the source and the entry, and the translation element stores the entry under (context,
// source). A later message with the same key replaces the earlier one. An unreadable file or
// malformed XML ends the test process through qFatal.
Catalogue readCatalogue(const QString &path)
{
    Catalogue catalogue;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    QXmlStreamReader xml(&file);
    QString context;
    QString source;
    Entry entry;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        // Any element called name sets the context, which then applies to every following message
        // until the next one.
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            source.clear();
            entry = Entry();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translatorcomment")) {
            // Only a translator comment that reads exactly untranslated sets the flag.
            entry.untranslated = xml.readElementText() == QLatin1String("untranslated");
        } else if (xml.name() == QLatin1String("translation")) {
            entry.type = xml.attributes().value(QLatin1String("type")).toString();
            entry.translation = xml.readElementText();
            catalogue.insert({ context, source }, entry);
        }
    }
    if (xml.hasError())
        qFatal("%s: %s", qPrintable(path), qPrintable(xml.errorString()));
    return catalogue;
}

bool isActive(const Entry &entry)
{
    // lupdate marks texts no longer found in the sources as vanished or obsolete, and such entries
    // are skipped on both sides of the comparison.
    return entry.type != QLatin1String("vanished") && entry.type != QLatin1String("obsolete");
}

} // namespace

// The program's catalogues: what the sources ask for is there, and the compiled resources give the
// right texts for each language.
class TestTranslations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test and restores the C locale, so a locale chosen in one test cannot pick
    // the catalogue in the next.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // Runs lupdate over src/main into copies of the committed catalogues, as update_translations
    // does, and reports texts missing from them or left without a translation.
    void cataloguesAreCurrent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("English") << QStringLiteral("kavlo_en.ts");
        QTest::newRow("German") << QStringLiteral("kavlo_de.ts");
    }

    void cataloguesAreCurrent()
    {
        QFETCH(QString, name);
        // The committed file is copied first, so lupdate rewrites only the copy in the temporary
        // directory and the source tree stays unchanged.
        const QString committedPath = QStringLiteral(KAVLO_TRANSLATIONS_DIR "/") + name;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString updatedPath = dir.filePath(name);
        QVERIFY(QFile::copy(committedPath, updatedPath));

        // Extra lupdate options come from the build as one space-separated string; empty parts
        // from repeated spaces are dropped.
        QStringList arguments = QStringLiteral(KAVLO_LUPDATE_OPTIONS).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        arguments << QStringLiteral(KAVLO_SOURCE_DIR "/src/main") << QStringLiteral("-ts") << updatedPath;
        QProcess lupdate;
        lupdate.start(QStringLiteral(KAVLO_LUPDATE), arguments);
        // Waits up to five minutes. On a crash or non-zero exit, the failure message shows
        // lupdate's error output.
        QVERIFY(lupdate.waitForFinished(300000));
        QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0,
                lupdate.readAllStandardError().constData());

        const Catalogue committed = readCatalogue(committedPath);
        const Catalogue updated = readCatalogue(updatedPath);
        QStringList problems;
        // Each active entry of the updated copy must also be active in the committed file, or else
        // the sources ask for a text the catalogue lacks. An unfinished entry is accepted only if
        // it is marked untranslated. All problems are collected so that one run lists them
        // together.
        for (auto it = updated.cbegin(); it != updated.cend(); ++it) {
            if (!isActive(it.value()))
                continue;
            const QString where = it.key().first + QLatin1String(": \"") + it.key().second + QLatin1Char('"');
            const auto before = committed.constFind(it.key());
            if (before == committed.cend() || !isActive(before.value()))
                problems << QLatin1String("not in the catalogue: ") + where;
            else if (it.value().type == QLatin1String("unfinished") && !it.value().untranslated)
                problems << QLatin1String("not translated: ") + where;
        }
        QVERIFY2(problems.isEmpty(),
                qPrintable(name
                        + QLatin1String(" is not current. Run `cmake --build <build dir> --target "
                                        "update_translations` and translate:\n")
                        + problems.join(QLatin1Char('\n'))));
    }

    // The English and German texts are those the program's documentation gives word for word; any
    // country of a language picks that language's variant of ":/translations/kavlo".
    void programTexts_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");
        // Each row is named after its context and source text. The Slovak source text is the key
        // the compiled catalogue is searched by.
        const auto row = [](const char *context, const char *source, const char *english, const char *german) {
            QTest::addRow("%s: %s", context, source) << QString::fromLatin1(context) << QString::fromUtf8(source)
                                                     << QString::fromUtf8(english) << QString::fromUtf8(german);
        };
        row("Database", "Nedostatok voľného miesta na disku.", "Insufficient disk space.",
                "Unzureichender Speicherplatz.");
        row("Logger", "Chyba", "Error", "Fehler");
        row("Logger", "Nastala závažná chyba, aplikácia bude ukončená.",
                "A critical error occured, application will be terminated.",
                "Ein kritischer Fehler ist aufgetreten, Anwendung wird beendet.");
        row("Utils", "Nepodarilo sa spustiť program \"%1\". Skontrolujte, či je nainštalovaný.",
                "Could not run program \"%1\". Check if the program\t is installed.",
                "Programm „%1“ konnte nicht ausgeführt werden. Überprüfen Sie, ob das Programm installiert ist.");
        row("VexoFile", "Kontrola vydavateľa aplikácie zlyhala.", "Verification of application issuer failed.",
                "Herausgeber der Anwendung konnte nicht verifiziert werden.");
        row("VexoManager", "Nepodarilo sa otvoriť súbor \"%1\".", "Could not open file \"%1\".",
                "Datei \"%1\" konnte nicht geöffnet werden.");
        row("VexoManager", "Súbor \"%1\" je poškodený.", "The file \"%1\" is corrupt.",
                "Die Datei \"%1\" ist beschädigt.");
        row("LaunchControllerWorker", "Inštalácia aplikácie zlyhala.", "Installation of application failed.",
                "Die Installation der Anwendung ist fehlgeschlagen.");
        row("LaunchControllerWorker", "Nepodarilo sa spustiť aplikáciu.", "Could not run application.",
                "Anwendung konnte nicht ausgeführt werden.");
        row("FileError", "Čítanie zo súboru \"%1\" zlyhalo.", "Reading from file \"%1\" failed.",
                "Das Lesen aus der Datei \"%1\" ist fehlgeschlagen.");
        row("FileError", "Zápis do súboru \"%1\" zlyhal.", "Writing to file \"%1\" failed.",
                "Das Schreiben in die Datei \"%1\" ist fehlgeschlagen.");
        row("FileError", "Nepodarilo sa otvoriť súbor \"%1\".", "Could not open file \"%1\".",
                "Datei \"%1\" konnte nicht geöffnet werden.");
        row("FileError", "Nepodarilo sa odstrániť súbor \"%1\".", "Could not remove file \"%1\".",
                "Datei \"%1\" konnte nicht entfernt werden.");
        row("FileError", "Nepodarilo sa premenovať súbor \"%1\".", "Could not rename file \"%1\".",
                "Datei \"%1\" konnte nicht umbenannt werden.");
        row("FileError", "Nepodarilo sa skopírovať súbor \"%1\".", "Could not copy file \"%1\".",
                "Datei \"%1\" konnte nicht kopiert werden.");
        row("FileError", "Práca so súborom \"%1\" zlyhala.", "Could not process file \"%1\".",
                "Datei \"%1\" konnte nicht verarbeitet werden.");
        row("FileError", " Dôvod: Prístup odmietnutý.", " Reason: Access denied.", " Grund: Zugriff verweigert.");
        row("FileError", " Dôvod: Súbor alebo adresár nebol nájdený.", " Reason: Path not found.",
                " Grund: Pfad nicht gefunden.");
        row("FileError", " Dôvod: Súbor alebo adresár už existuje.", " Reason: Path already exists.",
                " Grund: Pfad existiert bereits.");
        row("FileError", " Dôvod: Neplatný názov súboru alebo adresára.", " Reason: Invalid filename.",
                " Grund: Ungültiger Datei- oder Verzeichnisname.");
        row("FileError", " Dôvod: Súbor je používaný iným procesom.", " Reason: File is used by another process.",
                " Grund: Datei wird von einem anderen Prozess verwendet.");
        row("FileError", " Dôvod: Nedostatok voľného miesta.", " Reason: Not enough disk space.",
                " Grund: Nicht genügend Speicherplatz.");
        row("FileError", " Dôvod: Súbor je len na čítanie.", " Reason: File is set to read-only.",
                " Grund: Die Datei ist schreibgeschützt.");
    }

    void programTexts()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, english);
        QFETCH(QString, german);
        const QByteArray c = context.toUtf8();
        const QByteArray s = source.toUtf8();
        // translate takes the context and source as UTF-8 bytes, which is why the encoded copies
        // are made before the loop.
        const struct
        {
            const char *locale;
            QString expected;
        } cases[] = { { "en_US", english }, { "en_GB", english }, { "de_DE", german }, { "de_AT", german } };
        for (const auto &test : cases) {
            // The default locale decides which language variant the resource path yields, so it is
            // set before each load.
            QLocale::setDefault(QLocale(QString::fromLatin1(test.locale)));
            QTranslator translator;
            QVERIFY2(translator.load(QStringLiteral(":/translations/kavlo")), test.locale);
            QCOMPARE(translator.translate(c.constData(), s.constData()), test.expected);
        }
    }

    // A text left untranslated has no entry in either catalogue and shows in Slovak whatever the language.
    void untranslatedTextHasNoEntry_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("English") << QStringLiteral("en_US");
        QTest::newRow("German") << QStringLiteral("de_DE");
    }

    void untranslatedTextHasNoEntry()
    {
        QFETCH(QString, locale);
        QLocale::setDefault(QLocale(locale));
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/translations/kavlo")));
        // QTranslator returns a null string when it has no entry, which tells a missing entry
        // apart from an empty translation.
        QVERIFY(translator
                        .translate("VexoManager",
                                "Skontrolujte svoje pripojenie na internet, prípadne proxy nastavenia v nastaveniach "
                                "aplikácie\nKavlo 2 v časti Sieťové nastavenia, alebo skontrolujte miesto na disku.")
                        .isNull());
    }

    // Languages without a variant load no program catalogue: the Slovak source texts show.
    void noProgramCatalogue_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("Slovak") << QStringLiteral("sk_SK");
        QTest::newRow("Czech") << QStringLiteral("cs_CZ");
        QTest::newRow("neutral") << QStringLiteral("C");
    }

    void noProgramCatalogue()
    {
        QFETCH(QString, locale);
        QLocale::setDefault(QLocale(locale));
        QTranslator translator;
        // load fails because no variant exists for these locales, so the program keeps its Slovak
        // source texts.
        QVERIFY(!translator.load(QStringLiteral(":/translations/kavlo")));
    }
};

KAVLO_TEST_MAIN(TestTranslations)
#include "tst_translations.moc"
