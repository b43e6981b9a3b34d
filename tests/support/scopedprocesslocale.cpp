/*
 * Sets the C locale for a scope: the constructor saves the current name, and the destructor
 * restores it.
 */
#include "scopedprocesslocale.h"

#include <clocale>

namespace kavlo::test {

ScopedProcessLocale::ScopedProcessLocale(const char *name) : m_previous(std::setlocale(LC_ALL, nullptr))
{
    m_active = std::setlocale(LC_ALL, name) != nullptr;
}

ScopedProcessLocale::~ScopedProcessLocale()
{
    std::setlocale(LC_ALL, m_previous.constData());
}

} // namespace kavlo::test
