#include "foundation/languagemanager.h"

#include "foundation/database.h"

#include <QCoreApplication>
#include <QDebug>

namespace {
const QString LanguageKey = QStringLiteral("language");
}

LanguageManager *LanguageManager::instance()
{
    static LanguageManager *const manager = new LanguageManager();
    return manager;
}

QString LanguageManager::normalizedName(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QString();
    return QLocale(name).name();
}

void LanguageManager::setLanguage(const QString &name)
{
    Database::instance()->putSettingsValue(LanguageKey, normalizedName(name));
}

void LanguageManager::setSystemLanguage(const QString &name)
{
    qInfo() << "No language for all users on this platform, ignoring" << normalizedName(name);
}

QLocale LanguageManager::getLanguage() const
{
    // Without a database nothing is stored; reading would create it (help and version create nothing).
    if (!Database::exists())
        return QLocale::system();
    const QString value = Database::instance()->getSettingsValue(LanguageKey);
    if (value.trimmed().isEmpty())
        return QLocale::system();
    return QLocale(value);
}

void LanguageManager::applyLanguageFromConfig()
{
    applyLanguage(getLanguage());
}

void LanguageManager::applyLanguage(const QLocale &locale)
{
    // The resource system resolves each catalogue path to the variant of the default locale's language, so
    // the default is set before loading.
    QLocale::setDefault(locale);

    struct Catalogue
    {
        QTranslator &translator;
        QString path;
    };
    const Catalogue catalogues[] = {
        { m_kavloTranslator, QStringLiteral(":/translations/kavlo") },
        { m_qtBaseTranslator, QStringLiteral(":/translations/qtbase") },
        { m_qtMojeTranslator, QStringLiteral(":/translations/qtmoje") },
    };
    for (const Catalogue &catalogue : catalogues)
        QCoreApplication::removeTranslator(&catalogue.translator);
    // Installed last, qtmoje wins over qtbase where both have an entry.
    for (const Catalogue &catalogue : catalogues) {
        if (catalogue.translator.load(catalogue.path))
            QCoreApplication::installTranslator(&catalogue.translator);
    }
}
