/*
 * Checks that LaunchController's value types are registered under the names that string-based
 * connections use. It also checks that default-constructed LaunchInfo and ProductInfo hold empty
 * values, and that each type reaches a slot intact after queued delivery from another thread.
 * Sender emits from a worker thread, while Receiver stores every argument and the thread each slot
 * ran on. sampleInfo and sampleProduct build values with every field set away from its default,
 * and compareInfos and compareProducts check those values accessor by accessor.
 */
#include "launch/kavloexitcode.h"
#include "launch/launchcontroller.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QThread>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

using LaunchInfo = LaunchController::LaunchInfo;
using ProductInfo = LaunchController::ProductInfo;
using Response = LaunchController::ConfirmationResponse;
using Remembered = LaunchController::AutoConfirmation;

// Emits on whichever thread it is called; the receiver lives on the test's thread.
class Sender : public QObject
{
    Q_OBJECT

signals:
    // Parameter types are spelled with their full scope because connections made by signature text
    // look each type up by this spelling, which must equal the registered name checked in
    // registeredNames.
    void candidates(QList<LaunchController::LaunchInfo> infos);
    void answered(LaunchController::LaunchInfo info, LaunchController::ConfirmationResponse response,
            LaunchController::AutoConfirmation remembered);
    void offered(LaunchController::ProductInfo product);
    void finished(KavloExitCode code, int exitCode, QString devMessage, QString title, UserMessage message);
};

class Receiver : public QObject
{
    Q_OBJECT

public:
    QList<LaunchInfo> infos;
    LaunchInfo info;
    // Start values differ from what the worker sends (InstallAndRun, Run, CancelledByUser), so a
    // slot that never ran shows as a mismatch instead of passing by chance.
    Response response = Response::Cancel;
    Remembered remembered = Remembered::Ask;
    ProductInfo product;
    KavloExitCode code = KavloExitCode::Success;
    UserMessage message;
    // Gets one entry per slot call; the test waits for four entries, one for each signal.
    QList<QThread *> threads;

public slots:
    void onCandidates(QList<LaunchController::LaunchInfo> value)
    {
        infos = value;
        threads.append(QThread::currentThread());
    }
    void onAnswered(LaunchController::LaunchInfo value, LaunchController::ConfirmationResponse r,
            LaunchController::AutoConfirmation a)
    {
        info = value;
        response = r;
        remembered = a;
        threads.append(QThread::currentThread());
    }
    void onOffered(LaunchController::ProductInfo value)
    {
        product = value;
        threads.append(QThread::currentThread());
    }
    void onFinished(KavloExitCode c, int, QString, QString, UserMessage m)
    {
        code = c;
        message = m;
        threads.append(QThread::currentThread());
    }
};

ProductInfo sampleProduct(const QString &id)
{
    // The location is built from the id, so products made with different ids differ in location as
    // well as in id.
    return ProductInfo(id, u"Podpisovač"_s, u"Orvena a.s."_s, QVersionNumber(2, 10, 1),
            QUrl(u"https://127.0.0.1/"_s + id + u".xml"_s), false, QUrl(u"https://127.0.0.1/notes"_s), u"notes"_s);
}

LaunchInfo sampleInfo()
{
    // Every field is set away from the defaults checked in defaults(): index 2 instead of -1,
    // RunOffline instead of Ask, flags true, a non-empty message and two products. A field lost in
    // copying would therefore show.
    LaunchInfo info;
    info.setLaunchIndex(2);
    info.setName(u"Podpisovač"_s);
    info.setUrl(QUrl(u"orvena-kavlo2:sk.orvena.app#action=run"_s));
    info.setProductId(u"sk.orvena.app"_s);
    info.setAutoConfirmation(Remembered::RunOffline);
    info.setProducts({ sampleProduct(u"sk.orvena.app"_s), sampleProduct(u"sk.orvena.runtime"_s) });
    info.setInstalled(true);
    info.setInstallationAvailable(true);
    info.setOfflineAvailable(true);
    info.setMessage(UserMessage(u"Produkt nie je dostupný."_s, u"Skúste neskôr."_s));
    return info;
}

void compareProducts(const ProductInfo &actual, const ProductInfo &expected)
{
    QCOMPARE(actual.productId(), expected.productId());
    QCOMPARE(actual.productName(), expected.productName());
    QCOMPARE(actual.productVendor(), expected.productVendor());
    QCOMPARE(actual.newVersion(), expected.newVersion());
    QCOMPARE(actual.location(), expected.location());
    QCOMPARE(actual.external(), expected.external());
    QCOMPARE(actual.releaseNotes(), expected.releaseNotes());
    QCOMPARE(actual.notes(), expected.notes());
}

// A failing QCOMPARE here returns only from this helper; the test function is still marked failed
// and goes on with its own checks.
void compareInfos(const LaunchInfo &actual, const LaunchInfo &expected)
{
    QCOMPARE(actual.getLaunchIndex(), expected.getLaunchIndex());
    QCOMPARE(actual.name(), expected.name());
    QCOMPARE(actual.url(), expected.url());
    QCOMPARE(actual.productId(), expected.productId());
    QCOMPARE(actual.autoConfirmation(), expected.autoConfirmation());
    QCOMPARE(actual.products().size(), expected.products().size());
    for (qsizetype i = 0; i < actual.products().size(); ++i)
        compareProducts(actual.products().at(i), expected.products().at(i));
    QCOMPARE(actual.installed(), expected.installed());
    QCOMPARE(actual.installationAvailable(), expected.installationAvailable());
    QCOMPARE(actual.offlineAvailable(), expected.offlineAvailable());
    QCOMPARE(actual.message().toString(), expected.message().toString());
    QCOMPARE(actual.message().advice(), expected.message().advice());
}

} // namespace

class TestLaunchController : public QObject
{
    Q_OBJECT

private slots:
    // Registration runs once before any test function, since both lookup by name and queued
    // delivery of these types depend on it.
    void initTestCase() { LaunchController::registerMetaTypes(); }

    void registeredNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QMetaType>("type");
        QTest::newRow("LaunchInfo") << "LaunchController::LaunchInfo"_ba << QMetaType::fromType<LaunchInfo>();
        QTest::newRow("list") << "QList<LaunchController::LaunchInfo>"_ba << QMetaType::fromType<QList<LaunchInfo>>();
        QTest::newRow("ConfirmationResponse")
                << "LaunchController::ConfirmationResponse"_ba << QMetaType::fromType<Response>();
        QTest::newRow("AutoConfirmation")
                << "LaunchController::AutoConfirmation"_ba << QMetaType::fromType<Remembered>();
        QTest::newRow("ProductInfo") << "LaunchController::ProductInfo"_ba << QMetaType::fromType<ProductInfo>();
        QTest::newRow("KavloExitCode") << "KavloExitCode"_ba << QMetaType::fromType<KavloExitCode>();
    }

    void registeredNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(QMetaType, type);
        // Checked both ways: the name finds the type, and the type reports exactly that name.
        QCOMPARE(QMetaType::fromName(name), type);
        QCOMPARE(QByteArray(type.name()), name);
    }

    void defaults()
    {
        const LaunchInfo info;
        QCOMPARE(info.getLaunchIndex(), -1);
        QVERIFY(!info.url().isValid());
        QCOMPARE(info.autoConfirmation(), Remembered::Ask);
        QVERIFY(info.products().isEmpty());
        QVERIFY(!info.installed() && !info.installationAvailable() && !info.offlineAvailable());
        QVERIFY(info.message().isEmpty());

        const ProductInfo product;
        // An unset version is null and turns into an empty string.
        QVERIFY(product.newVersion().isNull());
        QCOMPARE(product.newVersion().toString(), QString());
        QVERIFY(!product.external());
        QVERIFY(product.releaseNotes().isEmpty());
    }

    // The values cross from a worker thread to this one only as copies made by queued delivery, both through
    // member-function connections and through connections made by signature text, which look the types up by
    // their registered names.
    void crossThreads_data()
    {
        QTest::addColumn<bool>("byName");
        QTest::newRow("member functions") << false;
        QTest::newRow("signature text") << true;
    }

    void crossThreads()
    {
        QFETCH(bool, byName);
        Sender sender;
        Receiver receiver;
        if (byName) {
            // A signature that matches no declared signal or slot makes connect fail at run time,
            // hence QVERIFY around each one; the member-function connections below are checked at
            // compile time.
            QVERIFY(connect(&sender, SIGNAL(candidates(QList<LaunchController::LaunchInfo>)), &receiver,
                    SLOT(onCandidates(QList<LaunchController::LaunchInfo>)), Qt::QueuedConnection));
            QVERIFY(connect(&sender,
                    SIGNAL(answered(LaunchController::LaunchInfo, LaunchController::ConfirmationResponse,
                            LaunchController::AutoConfirmation)),
                    &receiver,
                    SLOT(onAnswered(LaunchController::LaunchInfo, LaunchController::ConfirmationResponse,
                            LaunchController::AutoConfirmation)),
                    Qt::QueuedConnection));
            QVERIFY(connect(&sender, SIGNAL(offered(LaunchController::ProductInfo)), &receiver,
                    SLOT(onOffered(LaunchController::ProductInfo)), Qt::QueuedConnection));
            QVERIFY(connect(&sender, SIGNAL(finished(KavloExitCode, int, QString, QString, UserMessage)), &receiver,
                    SLOT(onFinished(KavloExitCode, int, QString, QString, UserMessage)), Qt::QueuedConnection));
        } else {
            connect(&sender, &Sender::candidates, &receiver, &Receiver::onCandidates, Qt::QueuedConnection);
            connect(&sender, &Sender::answered, &receiver, &Receiver::onAnswered, Qt::QueuedConnection);
            connect(&sender, &Sender::offered, &receiver, &Receiver::onOffered, Qt::QueuedConnection);
            connect(&sender, &Sender::finished, &receiver, &Receiver::onFinished, Qt::QueuedConnection);
        }

        // The lambda captures sender by reference. Because sender stays on the test thread, each
        // emit from the worker posts a copy of its arguments to the receiver's event queue.
        std::unique_ptr<QThread> worker(QThread::create([&sender] {
            // A default info with only its index changed, so the second list element can be told
            // apart from the first.
            LaunchInfo other;
            other.setLaunchIndex(0);
            emit sender.candidates({ sampleInfo(), other });
            emit sender.answered(sampleInfo(), Response::InstallAndRun, Remembered::Run);
            emit sender.offered(sampleProduct(u"sk.orvena.kavlo2"_s));
            emit sender.finished(
                    KavloExitCode::CancelledByUser, 0, u"dev"_s, QString(), UserMessage(u"Zrušené."_s, u"Rada"_s));
        }));
        worker->start();
        // Waiting proves only that all four emits happened; the slots run later, when QTRY_COMPARE
        // spins this thread's event loop.
        QVERIFY(worker->wait(10000));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.threads.size(), 4, 10000);
        // Every slot must have run on the test thread and not on the worker.
        for (QThread *thread : receiver.threads)
            QCOMPARE(thread, QThread::currentThread());

        QCOMPARE(receiver.infos.size(), 2);
        compareInfos(receiver.infos.at(0), sampleInfo());
        // The second element kept its own index instead of taking on the first element's values.
        QCOMPARE(receiver.infos.at(1).getLaunchIndex(), 0);
        compareInfos(receiver.info, sampleInfo());
        QCOMPARE(receiver.response, Response::InstallAndRun);
        QCOMPARE(receiver.remembered, Remembered::Run);
        compareProducts(receiver.product, sampleProduct(u"sk.orvena.kavlo2"_s));
        QCOMPARE(receiver.code, KavloExitCode::CancelledByUser);
        QCOMPARE(receiver.message.toString(), u"Zrušené."_s);
        QCOMPARE(receiver.message.advice(), u"Rada"_s);
    }
};

KAVLO_TEST_MAIN(TestLaunchController)
#include "tst_launchcontroller.moc"
