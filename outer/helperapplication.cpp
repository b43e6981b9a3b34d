#include "helperapplication.h"

#include <QDir>
#include <QFileOpenEvent>
#include <QProcess>
#include <QTimer>
#include <QUrlQuery>

namespace {

const QLatin1String openUrlOption("--open-url");

QStringList withoutProcessSerial(QStringList arguments)
{
    arguments.removeIf([](const QString &argument) { return argument.startsWith(QLatin1String("-psn_")); });
    return arguments;
}

bool isRedirectUrl(const QUrl &url)
{
    static const QStringList schemes{ QStringLiteral("orvena-kavlo2"), QStringLiteral("orvena-kavlo2s"),
        QStringLiteral("orvena-kavlo2f") };
    return schemes.contains(url.scheme()) && url.authority().isEmpty()
            && url.path(QUrl::FullyDecoded) == QLatin1String("sk.orvena.velto2.nm");
}

void startDetached(const QString &program, const QStringList &arguments)
{
    // Nothing is reported: no result of this start reaches the page.
    QProcess::startDetached(program, arguments);
}

} // namespace

HelperApplication::HelperApplication(int &argc, char **argv) : QCoreApplication(argc, argv)
{
    QTimer::singleShot(250, [this] { onStartupTimeout(); });
}

HelperApplication::~HelperApplication() = default;

std::optional<QUrl> HelperApplication::openUrlArgument(const QStringList &arguments)
{
    const QStringList own = withoutProcessSerial(arguments);
    if (own.size() < 3 || own.at(1) != openUrlOption)
        return std::nullopt;
    const QString text = own.at(2);
    // Some desktops pass a local file as its path.
    if (QDir::isAbsolutePath(text))
        return QUrl::fromLocalFile(text);
    // kavlo2 would read a text beginning with "-" as an option ("--uninstall"): only a URL with a scheme passes.
    const QUrl url(text, QUrl::TolerantMode);
    if (text.startsWith(QLatin1Char('-')) || !url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

QString HelperApplication::launcherPath()
{
    return applicationDirPath() + QLatin1String("/../Applications/kavlo2.app/Contents/MacOS/kavlo2");
}

QString HelperApplication::hostPath()
{
    return applicationDirPath() + QLatin1String("/../Applications/velto2Nm.app/Contents/MacOS/velto2Nm");
}

bool HelperApplication::event(QEvent *event)
{
    if (event->type() != QEvent::FileOpen)
        return QCoreApplication::event(event);

    openEventSeen = true;
    QString text = static_cast<QFileOpenEvent *>(event)->url().toString();
    // The fragment separator may have been percent-encoded on its way; only the first one is restored.
    const qsizetype separator = text.indexOf(QLatin1String("%23"));
    if (separator >= 0)
        text.replace(separator, 3, QLatin1Char('#'));
    const QUrl url(text, QUrl::TolerantMode);
    if (isRedirectUrl(url)) {
        // Fully decoded: a socket folder with "%", "&" or "#" in its name must arrive as it is.
        const QUrlQuery fragment(url.fragment(QUrl::FullyEncoded));
        startDetached(hostPath(), fragment.allQueryItemValues(QStringLiteral("arg"), QUrl::FullyDecoded));
    } else {
        startDetached(launcherPath(), { url.toString() });
    }
    quit();
    return false;
}

void HelperApplication::onStartupTimeout()
{
    if (openEventSeen)
        return;
    QStringList forwarded = withoutProcessSerial(arguments());
    if (!forwarded.isEmpty())
        forwarded.removeFirst();
    // A desktop that had no URL to hand over still names the option. Anything after it is what was handed
    // over as the URL and refused: it is never passed on as arguments of kavlo2.
    if (!forwarded.isEmpty() && forwarded.first() == openUrlOption) {
        forwarded.removeFirst();
        if (!forwarded.isEmpty()) {
            quit();
            return;
        }
    }
    startDetached(launcherPath(), forwarded);
    quit();
}
