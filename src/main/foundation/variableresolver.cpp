#include "variableresolver.h"

#include "locations.h"
#include "platformutils.h"

#include <QDir>

VariableResolver::VariableResolver(QObject *parent)
    : QObject(parent), m_environment(QProcessEnvironment::systemEnvironment())
{
    m_environment.insert(QStringLiteral("KAVLO2"), QDir::toNativeSeparators(Locations::fileMainApp()));
}

QString VariableResolver::resolveString(const QString &text) const
{
    return PlatformUtils::resolveVariables(text, m_environment);
}

void VariableResolver::insert(const QString &, const QString &)
{ }
