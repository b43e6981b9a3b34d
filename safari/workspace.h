#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace velto2sf {

// The system service that opens a URL in the application registered for its scheme, here the redirect URL
// that has the host started. The completion runs once, on any thread, with the failure's description or none.
class Workspace
{
public:
    virtual ~Workspace() = default;

    virtual void openUrl(const QUrl &url, std::function<void(std::optional<QString> error)> completion);

    static Workspace &shared();
    // Replaces the shared workspace (the stand-in's tests); nullptr restores the system's.
    static void setShared(Workspace *workspace);
};

} // namespace velto2sf
