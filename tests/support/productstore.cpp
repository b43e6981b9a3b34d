/*
 * Test helpers that wipe what installing products leaves behind between tests, and list a folder
 * tree as sorted relative paths so a test can compare it with an expected list.
 */
#include "productstore.h"

#include "foundation/fileoperations.h"
#include "install/installationmanager.h"
#include "testsupport.h"

#include <QDirIterator>

namespace kavlo::test {

void resetProductStore()
{
    InstallationManager::instance()->clearCache();
    removeTree(InstallationManager::instance()->dirProducts());
    removeTree(homeDir() + QStringLiteral("/Applications"));
    removeTree(homeDir() + QStringLiteral("/Desktop"));
}

QStringList treeOf(const QString &root)
{
    QStringList entries;
    QDirIterator it(
            root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(it.next().mid(root.size() + 1));
    entries.sort();
    return entries;
}

} // namespace kavlo::test
