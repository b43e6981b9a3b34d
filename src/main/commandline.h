#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

// The launcher's command line: kavlo2 [options] [URI...] [--] [ARG...]. Options count only before the
// first positional argument; the positional list splits at its first "--" into URIs and application
// arguments.
class CommandLine
{
public:
    // The one mode a command line selects, in the order the dispatch tries them.
    enum class Mode { Install, Uninstall, Register, Unregister, CheckUpdates, Launch, Settings };

    // `withInstall`: whether "--install" is an option at all (not when running from the installation
    // folder itself). Descriptions are translated now, so build it after the language is applied.
    explicit CommandLine(bool withInstall);

    // Without the "-psn_" arguments that the system may add.
    static QStringList withoutPsnArguments(const QStringList &arguments);
    // For the log: the launch token and URL passwords replaced by "***".
    static QStringList maskedForLog(const QStringList &arguments);
    // How many leading arguments, the program's own included, stand before the first positional argument or
    // "--": the only part where options, the toolkit's too, are read. An option's value counts with it.
    static qsizetype optionsEnd(const QStringList &arguments);

    // Parses without printing or exiting; false on an unknown option or a missing value.
    bool parse(const QStringList &arguments);
    // Parses; help, version and errors are printed by the parser, which ends the process (0 or 1).
    void process(const QStringList &arguments);

    bool helpOrVersion() const;
    Mode mode() const;
    // True for the modes whose windows, offers and boxes need a screen. A quiet update check does not: without
    // one it runs unattended.
    bool needsWindow() const;

    QStringList uris() const { return m_uris; }
    QStringList applicationArguments() const { return m_applicationArguments; }
    bool quiet() const;
    bool system() const;
    bool headless() const;
    bool hasLanguage() const;
    QString language() const;

private:
    void split();

    QCommandLineParser m_parser;
    QCommandLineOption m_quiet;
    QCommandLineOption m_register;
    QCommandLineOption m_unregister;
    QCommandLineOption m_system;
    QCommandLineOption m_language;
    QCommandLineOption m_checkUpdates;
    QCommandLineOption m_uninstall;
    QCommandLineOption m_headless;
    QCommandLineOption m_install;
    bool m_withInstall;
    QStringList m_uris;
    QStringList m_applicationArguments;
};
