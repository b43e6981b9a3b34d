#pragma once

#include <QLocale>
#include <QString>
#include <QTranslator>

// The interface language: kept in the "language" setting, applied by making its locale the default and
// installing the catalogues that exist for that locale's language.
class LanguageManager
{
public:
    // The process-wide instance, created on first use and never destroyed.
    static LanguageManager *instance();

    // Stores the language for the next start: a blank name stores a null value (follow the system locale),
    // any other is normalised by QLocale ("sk" gives "sk_SK", an unknown name "C"). Runs on any thread,
    // through that thread's database connection.
    void setLanguage(const QString &name);
    // Normalises like setLanguage; a language for all users is kept nowhere on this platform.
    void setSystemLanguage(const QString &name);
    // The stored language, or the system locale when none is stored. Any thread.
    QLocale getLanguage() const;

    // GUI thread only.
    void applyLanguageFromConfig();
    // Makes the locale the default and reinstalls the catalogues of its language. GUI thread only.
    void applyLanguage(const QLocale &locale);

private:
    LanguageManager() = default;

    static QString normalizedName(const QString &name);

    QTranslator m_kavloTranslator;
    QTranslator m_qtBaseTranslator;
    QTranslator m_qtMojeTranslator;
};
