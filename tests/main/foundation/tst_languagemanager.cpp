/*
 * Checks language handling against the real configuration database and real translation
 * catalogues. setLanguage stores a locale name in the settings table, applyLanguageFromConfig and
 * applyLanguage install catalogues and set the default QLocale, and a helper child process shows
 * what a fresh start picks. Each test reads the stored row through its own SQLite connection. It
 * then compares translated texts from three sources: a program context, Qt's base catalogue and a
 * QDialogButtonBox. cleanup returns to the C locale after every test row so that no catalogue or
 * default locale carries into the next row.
 */
#include "foundation/database.h"
#include "foundation/languagemanager.h"
#include "foundation/locations.h"
#include "testsupport.h"

#include <QDialogButtonBox>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// This Slovak text is the program's source string. Where no program catalogue is installed, the
// lookup returns it unchanged, which is why the Slovak, Czech and neutral rows expect it.
const char *const OpenError = "Nepodarilo sa otvoriť súbor \"%1\".";

// The result depends only on which program catalogue is installed when this is called.
QString programText()
{
    return QCoreApplication::translate("FileError", OpenError);
}

// A text of Qt's own base catalogue.
QString qtBaseText()
{
    // Only the Slovak rows expect a translation here; every other language falls back to the
    // source "&Copy".
    return QCoreApplication::translate("QLineEdit", "&Copy");
}

// A fresh box reads its text under the translators installed at that moment, so no language-change
// event has to arrive first.
QString cancelButtonText()
{
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
}

// The "language" row as stored: its value, or "<null>" for a null value, or "<none>" without a row.
QString storedLanguage()
{
    QString value = QStringLiteral("<none>");
    {
        // A separately named connection leaves the program's own connections alone. The inner
        // block destroys db and query before removeDatabase, which Qt needs so that the connection
        // is no longer in use when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
        db.setDatabaseName(Locations::dirConfig() + QLatin1String("/database.sqlite"));
        if (db.open()) {
            QSqlQuery query(QStringLiteral("SELECT value FROM settings WHERE key = 'language'"), db);
            if (query.next())
                value = query.value(0).isNull() ? QStringLiteral("<null>") : query.value(0).toString();
        }
    }
    // Removing the connection lets the next call add "inspect" again without a duplicate-name
    // warning.
    QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
    return value;
}

} // namespace

class TestLanguageManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Switching to the C locale after each row means that every row starts from the same catalogue
    // state, whatever the previous row installed.
    void cleanup() { LanguageManager::instance()->applyLanguage(QLocale::c()); }

    void setLanguageStoresNormalisedName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        // Bare language names are widened to a full locale name: "sk" becomes "sk_SK" and "en"
        // becomes "en_US". A name QLocale does not know ends up as "C".
        QTest::newRow("sk") << QStringLiteral("sk") << QStringLiteral("sk_SK");
        QTest::newRow("en") << QStringLiteral("en") << QStringLiteral("en_US");
        QTest::newRow("de_AT") << QStringLiteral("de_AT") << QStringLiteral("de_AT");
        QTest::newRow("not a locale") << QStringLiteral("xyz") << QStringLiteral("C");
        // Blank and empty input both leave the row with a null value instead of a text.
        QTest::newRow("blank") << QStringLiteral(" ") << QStringLiteral("<null>");
        QTest::newRow("empty") << QString() << QStringLiteral("<null>");
    }

    void setLanguageStoresNormalisedName()
    {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        // Storing de_DE first gives the row a value, so the null cases show it being cleared and
        // not merely absent.
        LanguageManager::instance()->setLanguage(QStringLiteral("de_DE"));
        LanguageManager::instance()->setLanguage(name);
        QCOMPARE(storedLanguage(), stored);
        // With nothing stored, getLanguage falls back to the system locale.
        const QString expected = stored == QLatin1String("<null>") ? QLocale::system().name() : stored;
        QCOMPARE(LanguageManager::instance()->getLanguage().name(), expected);
    }

    void setSystemLanguageStoresNothing()
    {
        LanguageManager::instance()->setLanguage(QStringLiteral("de_DE"));
        // setSystemLanguage changes only the running language, so the row still holds de_DE from
        // the line before.
        LanguageManager::instance()->setSystemLanguage(QStringLiteral("en"));
        QCOMPARE(storedLanguage(), QStringLiteral("de_DE"));
    }

    // Any country of a language picks that language's catalogues; languages without catalogues
    // show the program's Slovak texts and Qt's English ones.
    void storedLanguagePicksCatalogues_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("qtBase");
        QTest::addColumn<QString>("cancel");
        const QString english = QStringLiteral("Could not open file \"%1\".");
        const QString german = QStringLiteral("Datei \"%1\" konnte nicht geöffnet werden.");
        const QString slovak = QString::fromUtf8(OpenError);
        const QString copy = QStringLiteral("&Copy");
        const QString cancel = QStringLiteral("Cancel");
        QTest::newRow("en_US") << QStringLiteral("en_US") << english << copy << cancel;
        QTest::newRow("en_GB") << QStringLiteral("en_GB") << english << copy << cancel;
        QTest::newRow("de_DE") << QStringLiteral("de_DE") << german << copy << cancel;
        QTest::newRow("de_AT") << QStringLiteral("de_AT") << german << copy << cancel;
        // Slovak is the one row where the Qt texts change as well.
        QTest::newRow("sk_SK") << QStringLiteral("sk_SK") << slovak << QStringLiteral("&Kopírovať")
                               << QStringLiteral("Zrušiť");
        QTest::newRow("cs_CZ") << QStringLiteral("cs_CZ") << slovak << copy << cancel;
        QTest::newRow("neutral") << QStringLiteral("C") << slovak << copy << cancel;
    }

    void storedLanguagePicksCatalogues()
    {
        QFETCH(QString, stored);
        QFETCH(QString, program);
        QFETCH(QString, qtBase);
        QFETCH(QString, cancel);
        LanguageManager::instance()->setLanguage(stored);
        // setLanguage only stores the name; applyLanguageFromConfig reads it back and applies it,
        // so each row checks the full round trip through the database.
        LanguageManager::instance()->applyLanguageFromConfig();
        // The default QLocale must equal the stored name exactly, country included; for example,
        // en_GB stays en_GB and is not turned into en_US.
        QCOMPARE(QLocale().name(), stored);
        QCOMPARE(programText(), program);
        QCOMPARE(qtBaseText(), qtBase);
        QCOMPARE(cancelButtonText(), cancel);
    }

    // Qt's standard buttons in Slovak, which Qt's own catalogue lacks.
    void slovakQtButtons_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("slovak");
        // Each data tag is built from context and source, so a failing row names the text it
        // checked.
        const auto row = [](const char *context, const char *source, const char *slovak) {
            QTest::addRow("%s %s", context, source)
                    << QString::fromLatin1(context) << QString::fromLatin1(source) << QString::fromUtf8(slovak);
        };
        row("QMessageBox", "Hide Details...", "Skryť detaily…");
        row("QMessageBox", "Show Details...", "Zobraziť detaily…");
        row("QPlatformTheme", "&No", "&Nie");
        row("QPlatformTheme", "&Yes", "Á&no");
        row("QPlatformTheme", "Abort", "Prerušiť");
        row("QPlatformTheme", "Apply", "Použiť");
        row("QPlatformTheme", "Cancel", "Zrušiť");
        row("QPlatformTheme", "Close", "Zavrieť");
        row("QPlatformTheme", "Discard", "Zahodiť");
        row("QPlatformTheme", "Help", "Nápoveda");
        row("QPlatformTheme", "Ignore", "Ignorovať");
        row("QPlatformTheme", "N&o to All", "N&ie, žiadne");
        row("QPlatformTheme", "OK", "OK");
        row("QPlatformTheme", "Open", "Otvoriť");
        row("QPlatformTheme", "Reset", "Vrátiť");
        row("QPlatformTheme", "Restore Defaults", "Obnoviť východzie");
        row("QPlatformTheme", "Retry", "Opakovať");
        row("QPlatformTheme", "Save", "Uložiť");
        row("QPlatformTheme", "Save All", "Uložit všetko");
        row("QPlatformTheme", "Yes to &All", "Áno, &všetko");
    }

    void slovakQtButtons()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, slovak);
        // applyLanguage takes a QLocale directly and does not touch the database.
        LanguageManager::instance()->applyLanguage(QLocale(QStringLiteral("sk_SK")));
        // translate takes C strings, so the columns go back to Latin-1 bytes.
        QCOMPARE(QCoreApplication::translate(context.toLatin1().constData(), source.toLatin1().constData()), slovak);
    }

    // Switching from English to Slovak leaves no English catalogue behind; an open widget follows.
    void englishThenSlovak()
    {
        // The box is created before either switch, so its text can change only through the
        // language-change event.
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        LanguageManager::instance()->applyLanguage(QLocale(QStringLiteral("en_US")));
        QCOMPARE(programText(), QStringLiteral("Could not open file \"%1\"."));
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));

        LanguageManager::instance()->applyLanguage(QLocale(QStringLiteral("sk_SK")));
        // The default locale follows the switch before any text is compared.
        QCOMPARE(QLocale().name(), QStringLiteral("sk_SK"));
        QCOMPARE(programText(), QString::fromUtf8(OpenError));
        QCOMPARE(qtBaseText(), QStringLiteral("&Kopírovať"));
        // The language-change event reaches widgets through the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Zrušiť"), 60000);
    }

    // A fresh process: the stored language, or the system locale when none is stored.
    void nextStartFollowsStoredOrSystemLanguage_data()
    {
        QTest::addColumn<QString>("stored"); // given to setLanguage
        QTest::addColumn<QString>("systemLocale");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("qtBase");
        QTest::addColumn<QString>("cancel");
        const QString german = QStringLiteral("Datei \"%1\" konnte nicht geöffnet werden.");
        const QString slovak = QString::fromUtf8(OpenError);
        // A blank name, a null name and an empty name are three spellings of "nothing stored".
        // Each of them clears the row, as the earlier rows show.
        QTest::newRow("none stored, German system")
                << QStringLiteral(" ") << QStringLiteral("de_DE.UTF-8") << QStringLiteral("de_DE") << german
                << QStringLiteral("&Copy") << QStringLiteral("Cancel");
        QTest::newRow("none stored, Slovak system")
                << QString() << QStringLiteral("sk_SK.UTF-8") << QStringLiteral("sk_SK") << slovak
                << QStringLiteral("&Kopírovať") << QStringLiteral("Zrušiť");
        QTest::newRow("none stored, British system")
                << QStringLiteral("") << QStringLiteral("en_GB.UTF-8") << QStringLiteral("en_GB")
                << QStringLiteral("Could not open file \"%1\".") << QStringLiteral("&Copy") << QStringLiteral("Cancel");
        // A stored language wins over a different system locale.
        QTest::newRow("stored Austrian German, Slovak system")
                << QStringLiteral("de_AT") << QStringLiteral("sk_SK.UTF-8") << QStringLiteral("de_AT") << german
                << QStringLiteral("&Copy") << QStringLiteral("Cancel");
    }

    void nextStartFollowsStoredOrSystemLanguage()
    {
        QFETCH(QString, stored);
        QFETCH(QString, systemLocale);
        QFETCH(QString, locale);
        QFETCH(QString, program);
        QFETCH(QString, qtBase);
        QFETCH(QString, cancel);
        // Storing en_US first makes sure a row exists, so the null cases clear it instead of
        // finding it missing.
        LanguageManager::instance()->setLanguage(QStringLiteral("en_US"));
        LanguageManager::instance()->setLanguage(stored);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL overrides the other locale variables, so the child's system locale is this value.
        env.insert(QStringLiteral("LC_ALL"), systemLocale);
        child.setProcessEnvironment(env);
        child.start(kavlo::test::helperPath(QStringLiteral("helper_language")), {});
        QVERIFY(child.waitForFinished(300000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
        // The helper prints four values. The fifth part, after the last line break, is not
        // compared.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], locale);
        QCOMPARE(lines[1], program);
        QCOMPARE(lines[2], qtBase);
        QCOMPARE(lines[3], cancel);
    }
};

KAVLO_TEST_MAIN(TestLanguageManager)
#include "tst_languagemanager.moc"
