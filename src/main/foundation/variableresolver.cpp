/*
 * Expands variables through PlatformUtils against one environment, copied from the system at
 * construction and only read afterwards.
 */
#include "foundation/variableresolver.h"

#include "foundation/locations.h"
#include "foundation/platformutils.h"

#include <QDir>

VariableResolver::VariableResolver(QObject *parent)
    : QObject(parent), m_environment(QProcessEnvironment::systemEnvironment())
{
    // Native separators, so the expanded path takes the platform's own form.
    m_environment.insert(QStringLiteral("KAVLO2"), QDir::toNativeSeparators(Locations::fileMainApp()));
}

QString VariableResolver::resolveString(const QString &text) const
{
    return PlatformUtils::resolveVariables(text, m_environment);
}

void VariableResolver::insert(const QString &, const QString &)
{ }
