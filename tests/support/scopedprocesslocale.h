#pragma once

#include <QByteArray>

namespace kavlo::test {

// Sets the C library's locale of the whole process (all categories), as Qt does from the user's
// environment at start-up, and restores the previous one when it goes.
class ScopedProcessLocale
{
public:
    explicit ScopedProcessLocale(const char *name);
    ~ScopedProcessLocale();
    ScopedProcessLocale(const ScopedProcessLocale &) = delete;
    ScopedProcessLocale &operator=(const ScopedProcessLocale &) = delete;

    // False when the system lacks the locale (scripts/setup.sh generates the ones the tests use).
    bool isActive() const { return m_active; }

private:
    QByteArray m_previous;
    bool m_active = false;
};

} // namespace kavlo::test
