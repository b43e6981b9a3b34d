#pragma once

#include <QCoreApplication>
#include <QStringList>
#include <QUrl>
#include <optional>

// The outer bundle's application: the first open event, or 250 ms without one, decides which nested
// program starts; then it quits. It shows nothing, so it needs no display.
class HelperApplication : public QCoreApplication
{
    Q_OBJECT

public:
    HelperApplication(int &argc, char **argv);
    ~HelperApplication() override;

    // Desktops on Linux hand a URL over as "--open-url <url>", never as an open event: the URL that
    // these process arguments carry that way, if any. Only an absolute URL with a scheme or an absolute local
    // path counts; anything else, and every text beginning with "-", is refused.
    static std::optional<QUrl> openUrlArgument(const QStringList &arguments);

    static QString launcherPath();
    static QString hostPath();

protected:
    bool event(QEvent *event) override;

private:
    void onStartupTimeout();

    bool openEventSeen = false;
};
