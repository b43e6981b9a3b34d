/*
 * Both overloads log one critical message and then throw HostEndException, so nothing after a call
 * runs.
 */
#include "hostendexception.h"

#include <QDebug>
#include <QString>

namespace nm {

void HostEndException::critical(const char *text)
{
    QMessageLogger().critical() << text;
    throw HostEndException();
}

void HostEndException::critical(const char *text, const QString &part)
{
    QMessageLogger().critical() << text << part;
    throw HostEndException();
}

} // namespace nm
