/*
 * Wraps a QCommandLineParser holding the launcher's options and splits the positional arguments at
 * their first "--" into URIs and application arguments. parse() or process() fills the parser and
 * then calls split(), so uris(), applicationArguments(), mode() and needsWindow() only hold
 * meaningful values after one of them has run. The static helpers work on raw argument lists
 * instead: dropping "-psn_" entries, masking the token and URL passwords for the log, and finding
 * where leading options end. mode() takes the first set option in a fixed order, then Launch when
 * URIs are present, and Settings otherwise.
 */
#include "commandline.h"

#include <QCoreApplication>
#include <QUrl>

namespace {
// The option whose value is masked, both as a separate next argument and in the
// "--velto2-token=value" form.
const QString TokenOption = QStringLiteral("--velto2-token");
const QString Masked = QStringLiteral("***");

// Options that take the next argument as their value: ours, and the toolkit's (which it also reads with "--").
const QStringList ValueOptions{ QStringLiteral("language"), QStringLiteral("platform"),
    QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"), QStringLiteral("plugin"),
    QStringLiteral("style"), QStringLiteral("stylesheet"), QStringLiteral("session"), QStringLiteral("qwindowgeometry"),
    QStringLiteral("qwindowtitle"), QStringLiteral("qwindowicon"), QStringLiteral("display"),
    QStringLiteral("geometry"), QStringLiteral("title"), QStringLiteral("icon"), QStringLiteral("name"),
    QStringLiteral("visual") };

QString maskedUrlPassword(const QString &argument)
{
    const QUrl url(argument, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.password().isEmpty())
        return argument;
    QUrl masked = url;
    masked.setPassword(Masked);
    return masked.toString();
}
} // namespace

// Every option object is built with a translated description, but --install is registered with the
// parser only when withInstall is set, so without it "--install" is an unknown option and parse()
// fails on it.
CommandLine::CommandLine(bool withInstall)
    : m_quiet({ QStringLiteral("q"), QStringLiteral("quiet") },
            QCoreApplication::translate("MainWindow", "Nezobrazovať nepotrebné GUI okná.")),
      m_register(QStringLiteral("register"),
              QCoreApplication::translate("MainWindow", "Vykonať registráciu aplikácie Kavlo 2.")),
      m_unregister(QStringLiteral("unregister"),
              QCoreApplication::translate("MainWindow", "Vykonať odregistráciu aplikácie Kavlo 2.")),
      m_system(QStringLiteral("system"),
              QCoreApplication::translate("MainWindow",
                      "Vykonať registráciu alebo odregistráciu pre všetkých používateľov namiesto pre aktuálneho "
                      "používateľa.")),
      m_language(QStringLiteral("language"),
              QCoreApplication::translate("MainWindow", "Nastaviť jazyk aplikácie Kavlo 2 na <locale>."),
              QStringLiteral("locale")),
      m_checkUpdates(QStringLiteral("check-updates"),
              QCoreApplication::translate("MainWindow", "Skontrolovať aktualizácie aplikácie Kavlo 2.")),
      m_uninstall(QStringLiteral("uninstall"),
              QCoreApplication::translate("MainWindow", "Odinštalovať aplikáciu Kavlo 2.")),
      m_headless(QStringLiteral("headless"),
              QCoreApplication::translate("MainWindow", "Vykoná operáciu v textovom režime.")),
      m_install(QStringLiteral("install"), QCoreApplication::translate("MainWindow", "Nainštaluje aplikáciu Kavlo 2.")),
      m_withInstall(withInstall)
{
    // After the first URI every "-x" stays positional, so application arguments such as "--help"
    // are never read as launcher options.
    m_parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    m_parser.addHelpOption();
    m_parser.addVersionOption();
    m_parser.addPositionalArgument(QStringLiteral("URI"), QCoreApplication::translate("MainWindow", "URI aplikácií"),
            QStringLiteral("[URI...]"));
    // Listed for the help text; the actual separation is done by split() at the first "--" found
    // among the positional arguments.
    m_parser.addPositionalArgument(QStringLiteral("--"),
            QCoreApplication::translate("MainWindow", "Oddeľovač argumentov aplikácie"), QStringLiteral("[--]"));
    m_parser.addPositionalArgument(QStringLiteral("ARG"),
            QCoreApplication::translate("MainWindow", "Argumenty aplikácie"), QStringLiteral("[ARG...]"));
    for (const QCommandLineOption *option : { &m_quiet, &m_register, &m_unregister, &m_system, &m_language,
                 &m_checkUpdates, &m_uninstall, &m_headless })
        m_parser.addOption(*option);
    if (m_withInstall)
        m_parser.addOption(m_install);
}

// Keeps the order and drops every argument starting with "-psn_", wherever it stands, including
// after "--".
QStringList CommandLine::withoutPsnArguments(const QStringList &arguments)
{
    QStringList kept;
    for (const QString &argument : arguments) {
        if (!argument.startsWith(QLatin1String("-psn_")))
            kept.append(argument);
    }
    return kept;
}

// tokenNext marks the argument right after a bare token option, which is replaced whole:
// ["--velto2-token", "abc", "x"] gives ["--velto2-token", "***", "x"].
QStringList CommandLine::maskedForLog(const QStringList &arguments)
{
    QStringList masked;
    bool tokenNext = false;
    for (const QString &argument : arguments) {
        if (tokenNext)
            masked.append(Masked);
        else if (argument.startsWith(TokenOption + QLatin1Char('=')))
            masked.append(TokenOption + QLatin1Char('=') + Masked);
        else
            masked.append(maskedUrlPassword(argument));
        // The !tokenNext guard keeps a value that itself equals the option name from masking the
        // argument after it: ["--velto2-token", "--velto2-token", "y"] masks only the second
        // entry.
        tokenNext = !tokenNext && argument == TokenOption;
    }
    return masked;
}

// Starts at 1 to skip the program name and stops at "--", at an argument shorter than two
// characters, or at the first one not starting with "-". A name from ValueOptions also swallows
// the next argument: ["app", "--language", "sk", "u"] gives 3. Names match exactly, so
// "--language=sk" counts as one argument.
qsizetype CommandLine::optionsEnd(const QStringList &arguments)
{
    qsizetype end = 1;
    while (end < arguments.size()) {
        const QString &argument = arguments.at(end);
        if (argument == QLatin1String("--") || argument.size() < 2 || !argument.startsWith(QLatin1Char('-')))
            break;
        const QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        end += ValueOptions.contains(name) ? 2 : 1;
    }
    // A value option in last place pushes end past the list: ["app", "--style"] reaches 3 and is
    // clamped to 2.
    return qMin(end, arguments.size());
}

bool CommandLine::parse(const QStringList &arguments)
{
    // split() runs whether or not parsing succeeded, so the URI and argument lists are refreshed
    // from the parser's state either way.
    const bool ok = m_parser.parse(arguments);
    split();
    return ok;
}

void CommandLine::process(const QStringList &arguments)
{
    // split() is reached only when process() returns, that is when no help, version or error
    // output ended the program.
    m_parser.process(arguments);
    split();
}

void CommandLine::split()
{
    const QStringList positional = m_parser.positionalArguments();
    // Only the first "--" separates: ["u1", "--", "a", "--", "b"] gives URIs ["u1"] and arguments
    // ["a", "--", "b"]; without one every positional argument is a URI.
    const qsizetype separator = positional.indexOf(QStringLiteral("--"));
    m_uris = separator < 0 ? positional : positional.first(separator);
    m_applicationArguments = separator < 0 ? QStringList() : positional.sliced(separator + 1);
}

bool CommandLine::helpOrVersion() const
{
    return m_parser.isSet(QStringLiteral("help")) || m_parser.isSet(QStringLiteral("version"));
}

// Earlier checks win when several options are set, so "--register --uninstall" selects Uninstall,
// and URIs select Launch only when no mode option is set.
CommandLine::Mode CommandLine::mode() const
{
    // m_install is queried only when it was registered, since the parser never received it
    // otherwise.
    if (m_withInstall && m_parser.isSet(m_install))
        return Mode::Install;
    if (m_parser.isSet(m_uninstall))
        return Mode::Uninstall;
    if (m_parser.isSet(m_register))
        return Mode::Register;
    if (m_parser.isSet(m_unregister))
        return Mode::Unregister;
    if (m_parser.isSet(m_checkUpdates))
        return Mode::CheckUpdates;
    if (!m_uris.isEmpty())
        return Mode::Launch;
    return Mode::Settings;
}

bool CommandLine::needsWindow() const
{
    // Help and version never need a window, whatever mode the other options select.
    if (helpOrVersion())
        return false;
    switch (mode()) {
    case Mode::Install:
    case Mode::Uninstall: return !headless();
    case Mode::Register:
    case Mode::Unregister: return false;
    case Mode::CheckUpdates: return !quiet();
    case Mode::Launch:
    case Mode::Settings: return true;
    }
    // Reached only for a value outside the enumeration; it falls back to showing a window.
    return true;
}

bool CommandLine::quiet() const
{
    return m_parser.isSet(m_quiet);
}

bool CommandLine::system() const
{
    return m_parser.isSet(m_system);
}

bool CommandLine::headless() const
{
    return m_parser.isSet(m_headless);
}

bool CommandLine::hasLanguage() const
{
    return m_parser.isSet(m_language);
}

// Empty when the option is not set; hasLanguage() tells that apart from an empty value.
QString CommandLine::language() const
{
    return m_parser.value(m_language);
}
