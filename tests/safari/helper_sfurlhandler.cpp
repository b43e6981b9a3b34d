// Stands in for the desktop's handler of the redirect URL in the Safari stand-in's end-to-end tests:
// helper_sfurlhandler <host program> <url> starts the host program, detached, with the "arg" items of the
// URL's fragment, as the open-event helper does.
#include <QCoreApplication>
#include <QProcess>
#include <QUrl>
#include <QUrlQuery>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3)
        return 2;
    QString text = arguments[2];
    const qsizetype escapedHash = text.indexOf(QStringLiteral("%23"));
    if (escapedHash >= 0)
        text.replace(escapedHash, 3, QStringLiteral("#"));
    const QUrl url(text, QUrl::TolerantMode);
    const QStringList hostArguments = QUrlQuery(url.fragment()).allQueryItemValues(QStringLiteral("arg"));
    return QProcess::startDetached(arguments[1], hostArguments) ? 0 : 1;
}
