// The splash window's credential prompts: what the dialog shows, what reaches the authenticator, what is saved
// to network.xml and applied; through the real download service against a real proxy that asks for Basic
// authentication; and a prompt still waiting when the window goes.
#include "descriptor/xml/xmldocument.h"
#include "dialogdriver.h"
#include "messagecapture.h"
#include "network/downloadmanager.h"
#include "network/networkmanager.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "tinyproxy.h"
#include "ui/dialogs/credentialsdialog.h"
#include "ui/windows/mainwindow.h"
#include "whenmodal.h"
#include "workerthread.h"

#include <QAuthenticator>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QThread>

using namespace kavlo::test;
using Settings = NetworkManager::NetworkSettings;

namespace {

// A reply that only carries its URL, as the prompt for server credentials needs no more of it.
class UrlReply : public QNetworkReply
{
public:
    explicit UrlReply(const QUrl &url) { setUrl(url); }
    void abort() override { }

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

// What one prompt showed, and how it was answered.
struct Prompt
{
    bool shown = false;
    QString message;
    QString presetUser;
};

QString networkFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QStringLiteral("/.orvena/network.xml");
}

// Answers the next credentials dialog with `user` and `password` (confirmed), or cancels it when `user` is null.
std::shared_ptr<Prompt> answerPrompt(const QString &user, const QString &password)
{
    auto prompt = std::make_shared<Prompt>();
    whenModal<CredentialsDialog>([prompt, user, password](CredentialsDialog *dialog) {
        prompt->shown = true;
        prompt->message = dialog->findChild<QLabel *>(QStringLiteral("lblMsg"))->text();
        auto *userField = dialog->findChild<QLineEdit *>(QStringLiteral("txtUsername"));
        prompt->presetUser = userField->text();
        if (user.isNull()) {
            actOn(dialog, QStringLiteral("btnCancel"));
            return;
        }
        userField->setText(user);
        dialog->findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText(password);
        actOn(dialog, QStringLiteral("btnOk"));
    });
    return prompt;
}

Settings manualProxy(quint16 port, const QString &user, const QString &password)
{
    Settings settings;
    settings.type = NetworkManager::MANUAL;
    settings.server = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.username = user;
    settings.password = password;
    return settings;
}

} // namespace

class TestMainWindowCredentials : public QObject
{
    Q_OBJECT

    // Made before the download service, which binds its prompts to it; kept until the last case.
    MainWindow *m_window = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(XmlDocument::init().isSuccess());
        m_window = new MainWindow(false, false, nullptr);
        DownloadManager::instance();
    }

    void init()
    {
        QFile::remove(networkFile());
        Settings direct;
        direct.type = NetworkManager::DIRECT;
        NetworkManager::instance()->applySettings(direct);
    }

    void cleanupTestCase() { delete m_window; }

    // The proxy prompt shows "host:port" and the stored user name; the answer always reaches the
    // authenticator, and it is saved and applied only when the user name or the password changed.
    void proxyPrompt_data()
    {
        QTest::addColumn<QString>("storedUser");
        QTest::addColumn<QString>("storedPassword");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("saved");
        QTest::newRow("unchanged: nothing saved") << "alice"
                                                  << "pw"
                                                  << "alice"
                                                  << "pw" << false;
        QTest::newRow("new password") << "alice"
                                      << "pw"
                                      << "alice"
                                      << "pw2" << true;
        QTest::newRow("new user") << "alice"
                                  << "pw"
                                  << "bob"
                                  << "pw" << true;
        QTest::newRow("nothing stored before") << ""
                                               << ""
                                               << "alice"
                                               << "pw" << true;
        QTest::newRow("password differs only in case") << "alice"
                                                       << "pw"
                                                       << "alice"
                                                       << "PW" << true;
    }

    void proxyPrompt()
    {
        QFETCH(QString, storedUser);
        QFETCH(QString, storedPassword);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, saved);
        Settings stored = manualProxy(3128, storedUser, storedPassword);
        NetworkManager::instance()->applySettings(stored);

        const auto prompt = answerPrompt(user, password);
        QAuthenticator authenticator;
        m_window->onRequestProxyCredentials(
                QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), 3128), &authenticator);
        QVERIFY(prompt->shown);
        QVERIFY2(prompt->message.contains(QStringLiteral("proxy.example:3128")), qPrintable(prompt->message));
        QCOMPARE(prompt->presetUser, storedUser);
        QCOMPARE(authenticator.user(), user);
        QCOMPARE(authenticator.password(), password);

        QCOMPARE(QFile::exists(networkFile()), saved);
        const Settings applied = NetworkManager::instance()->getSettings();
        QCOMPARE(applied.username, user);
        QCOMPARE(applied.password, password);
        QCOMPARE(applied.server, stored.server);
        if (saved) {
            const Settings loaded = NetworkManager::loadSettings();
            QCOMPARE(loaded.username, user);
            QCOMPARE(loaded.password, password);
            QCOMPARE(loaded.type, int(NetworkManager::MANUAL));
            QVERIFY(!readFile(networkFile()).contains(password.toUtf8()));
            // The next prompt offers the new user name.
            const auto next = answerPrompt(QString(), QString());
            QAuthenticator again;
            m_window->onRequestProxyCredentials(
                    QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), 3128), &again);
            QCOMPARE(next->presetUser, user);
        }
    }

    // A cancelled prompt leaves the authenticator and the settings as they were.
    void proxyPromptCancelled()
    {
        NetworkManager::instance()->applySettings(manualProxy(3128, QStringLiteral("alice"), QStringLiteral("pw")));
        const auto prompt = answerPrompt(QString(), QString());
        QAuthenticator authenticator;
        authenticator.setUser(QStringLiteral("before"));
        m_window->onRequestProxyCredentials(
                QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), 3128), &authenticator);
        QVERIFY(prompt->shown);
        QCOMPARE(authenticator.user(), QStringLiteral("before"));
        QVERIFY(authenticator.password().isEmpty());
        QVERIFY(!QFile::exists(networkFile()));
        QCOMPARE(NetworkManager::instance()->getSettings().password, QStringLiteral("pw"));
    }

    // The server prompt names the host in its decoded form, offers no user name and stores nothing: the next
    // prompt starts empty again.
    void serverPromptStoresNothing()
    {
        UrlReply reply(QUrl(QStringLiteral("https://xn--mnchen-3ya.de/app.xml")));
        for (int round = 0; round < 2; ++round) {
            const auto prompt = answerPrompt(QStringLiteral("carol"), QStringLiteral("secret"));
            QAuthenticator authenticator;
            m_window->onRequestCredentials(&reply, &authenticator);
            QVERIFY(prompt->shown);
            QVERIFY2(prompt->message.contains(QStringLiteral("münchen.de")), qPrintable(prompt->message));
            QCOMPARE(prompt->presetUser, QString());
            QCOMPARE(authenticator.user(), QStringLiteral("carol"));
            QCOMPARE(authenticator.password(), QStringLiteral("secret"));
        }
        QVERIFY(!QFile::exists(networkFile()));
        QVERIFY(NetworkManager::instance()->getSettings().username.isEmpty());
    }

    // Through the download service: a proxy that asks for credentials makes the download thread ask the window;
    // the answer lets the download through and is saved, and the password is written to no log line.
    void proxyThroughTheDownloadService()
    {
        const QString password = QStringLiteral("n3w-Proxy-pw");
        TinyProxy proxy;
        QVERIFY(proxy.start(QStringLiteral("alice"), password));
        TestHttpServer origin;
        QVERIFY(origin.isListening());
        origin.setBody(QStringLiteral("/file"), "through the proxy");
        // Qt goes to loopback addresses without a proxy; 0.0.0.0 reaches the same server through it.
        QUrl url = origin.url(QStringLiteral("/file"));
        url.setHost(QStringLiteral("0.0.0.0"));
        // Nothing stored: the proxy's first answer is 407 (tinyproxy answers wrong credentials with 401).
        NetworkManager::instance()->applySettings(manualProxy(proxy.port(), QString(), QString()));

        MessageCapture messages;
        const auto prompt = answerPrompt(QStringLiteral("alice"), password);
        QByteArray body;
        QString failure;
        runOnWorkerThread([&] {
            QBuffer buffer(&body);
            buffer.open(QIODevice::WriteOnly);
            const auto result = DownloadManager::instance()->get(url, &buffer);
            failure = result.isError() ? result.trace() : QString();
        });
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(body, QByteArray("through the proxy"));
        QVERIFY(prompt->shown);
        QVERIFY2(prompt->message.contains(QStringLiteral("127.0.0.1:%1").arg(proxy.port())),
                qPrintable(prompt->message));
        QCOMPARE(NetworkManager::loadSettings().username, QStringLiteral("alice"));
        QCOMPARE(NetworkManager::loadSettings().password, password);
        QVERIFY(!messages.all().contains(password));
    }

    // A server that names its realm in UTF-8 gets the realm shown as it was meant, through the real download
    // service and Qt's reading of the header.
    void utf8RealmThroughTheDownloadService()
    {
        TestHttpServer origin;
        QVERIFY(origin.isListening());
        TestHttpServer::Resource guarded;
        guarded.body = "signed in";
        guarded.user = "carol";
        guarded.password = "secret";
        guarded.realm = QStringLiteral("Firemná zóna").toUtf8();
        origin.setResource(QStringLiteral("/guarded"), guarded);
        NetworkManager::NetworkSettings direct;
        direct.type = NetworkManager::DIRECT;
        NetworkManager::instance()->applySettings(direct);

        const auto prompt = answerPrompt(QStringLiteral("carol"), QStringLiteral("secret"));
        QByteArray body;
        QString failure;
        runOnWorkerThread([&] {
            QBuffer buffer(&body);
            buffer.open(QIODevice::WriteOnly);
            const auto result = DownloadManager::instance()->get(origin.url(QStringLiteral("/guarded")), &buffer);
            failure = result.isError() ? result.trace() : QString();
        });
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(body, QByteArray("signed in"));
        QVERIFY(prompt->shown);
        QVERIFY2(prompt->message.contains(QStringLiteral("\"Firemná zóna\"")), qPrintable(prompt->message));
    }

    // A prompt that the download thread still waits for when the window goes returns with the authenticator
    // untouched: the download ends as refused, no dialog comes up, and the service serves the next download.
    // Last: the service has no prompts once the window has gone.
    void pendingPromptWhenTheWindowGoes()
    {
        TestHttpServer server;
        QVERIFY(server.isListening());
        TestHttpServer::Resource guarded;
        guarded.body = "secret";
        guarded.user = "dave";
        guarded.password = "pw";
        server.setResource(QStringLiteral("/guarded"), guarded);
        server.setBody(QStringLiteral("/open"), "open");

        QString failure;
        QThread *worker = QThread::create([&] {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            const auto result = DownloadManager::instance()->get(server.url(QStringLiteral("/guarded")), &buffer);
            failure = result.isError() ? result.trace() : QStringLiteral("no failure");
        });
        worker->start();
        // This thread runs no events meanwhile: the prompt stays queued for the window.
        QDeadlineTimer asked(30000);
        while (server.requests(QStringLiteral("/guarded")).isEmpty() && !asked.hasExpired())
            QThread::msleep(20);
        QVERIFY(!asked.hasExpired());
        QThread::msleep(300);

        bool dialogShown = false;
        whenModal<CredentialsDialog>([&dialogShown](CredentialsDialog *dialog) {
            dialogShown = true;
            dialog->reject();
        });
        delete m_window;
        m_window = nullptr;
        QVERIFY(worker->wait(30000));
        delete worker;
        QVERIFY2(failure.contains(QStringLiteral("AuthenticationRequiredError")), qPrintable(failure));
        QTest::qWait(100);
        QVERIFY(!dialogShown);

        QByteArray body;
        runOnWorkerThread([&] {
            QBuffer buffer(&body);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(DownloadManager::instance()->get(server.url(QStringLiteral("/open")), &buffer).isSuccess());
        });
        QCOMPARE(body, QByteArray("open"));
    }
};

KAVLO_TEST_MAIN(TestMainWindowCredentials)
#include "tst_mainwindowcredentials.moc"
