#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace velto2sf {

// A web page in Safari as the extension sees it: it receives messages for its script and reports its URL.
// Two pages are the same page exactly when they are the same object.
class SafariPage
{
public:
    virtual ~SafariPage() = default;

    virtual void dispatchMessageToScript(const QString &name, const QJsonObject &userInfo) = 0;
    // Answers later, on a thread of Safari's choosing; none when the page has no URL.
    virtual void getPageProperties(std::function<void(std::optional<QUrl> url)> completion) = 0;
};

} // namespace velto2sf
