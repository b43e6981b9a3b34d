// Starts like the launcher does as far as the language goes (the stored language, or the system
// locale), then prints the default locale's name and three texts, one per catalogue, a line each.
#include "foundation/languagemanager.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    LanguageManager::instance()->applyLanguageFromConfig();
    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    out << QLocale().name() << '\n'
        << QCoreApplication::translate("FileError", "Nepodarilo sa otvoriť súbor \"%1\".") << '\n'
        << QCoreApplication::translate("QLineEdit", "&Copy") << '\n'
        << QCoreApplication::translate("QPlatformTheme", "Cancel") << '\n';
    return 0;
}
