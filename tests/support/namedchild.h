#pragma once

#include <QWidget>

namespace kavlo::test {

// The child of `page` with the object name `name`; a missing one ends the test at once, since every later
// step would only dereference null.
template <typename T> T *child(QWidget *page, const char *name)
{
    auto *widget = page->findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no %s", name);
    return widget;
}

} // namespace kavlo::test
