#pragma once

#include <QString>
#include <QStringList>

namespace kavlo::test {

// Empties what installing products leaves: the installation manager's descriptor cache, the product store and
// the shortcut folders Applications and Desktop of the test HOME.
void resetProductStore();

// Every entry below root, hidden ones and links included, as paths relative to it, sorted.
QStringList treeOf(const QString &root);

} // namespace kavlo::test
