/*
 * Gives the process one Workspace: the replacement set through setShared, or else a built-in
 * default instance.
 */
#include "workspace.h"

#include <atomic>

namespace velto2sf {

namespace {

std::atomic<Workspace *> replacement{ nullptr };

} // namespace

Workspace &Workspace::shared()
{
    // Built on the first call and kept for the process's life; it is used whenever no replacement
    // is set.
    static Workspace system;
    Workspace *workspace = replacement.load();
    return workspace ? *workspace : system;
}

void Workspace::setShared(Workspace *workspace)
{
    replacement.store(workspace);
}

} // namespace velto2sf
