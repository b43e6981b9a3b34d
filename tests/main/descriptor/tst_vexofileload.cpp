#include "descriptor/vexofile.h"
#include "descriptor/xml/xmldocument.h"
#include "descriptorsigner.h"
#include "locktestsupport.h"
#include "messagecapture.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

using kavlo::test::pkiCertificate;
using kavlo::test::replaced;
using kavlo::test::sampleDescriptor;
using kavlo::test::SignOptions;
using kavlo::test::writeFile;

namespace {

QByteArray sign(const QByteArray &xml, const QString &reference, const QString &signer = QStringLiteral("signer"))
{
    SignOptions options;
    options.referenceUri = reference;
    options.signer = signer;
    return kavlo::test::signFixture(xml, options);
}

// `levels` nested elements, a default namespace declared afresh every 64 levels (which keeps the parser itself
// fast however deep it goes).
QByteArray deepSubtree(const QByteArray &name, int levels)
{
    QByteArray open;
    for (int i = 0; i < levels; ++i)
        open += i % 64 == 0 ? "<" + name + " xmlns=\"u" + QByteArray::number(i % 2) + "\">" : "<" + name + ">";
    return open + ("</" + name + ">").repeated(levels);
}

// `xml` with `added` put in just before the root's end tag.
QByteArray beforeRootEnd(const QByteArray &xml, const QByteArray &added)
{
    const qsizetype end = xml.lastIndexOf("</Vexo>");
    return xml.left(end) + added + xml.mid(end);
}

const QString publisherFailed = QStringLiteral("Kontrola vydavateľa aplikácie zlyhala.");
const QUrl loadUrl(QStringLiteral("http://127.0.0.1:8080/apps/test.xml"));

} // namespace

class TestVexoFileLoad : public QObject
{
    Q_OBJECT

    std::optional<kavlo::test::MessageCapture> m_warnings;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(XmlDocument::init().isSuccess());
        m_warnings.emplace(kavlo::test::MessageCapture::Kind::Warnings);
    }

    void cleanupTestCase() { m_warnings.reset(); }

    void init() { m_warnings->clear(); }

    void loadOnline_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QUrl>("url");
        // "" loads; else the failure: "publisher", "parse" or the developer message
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("refusedIndexes"); // "Invalid certificate #i" warnings, in order
        QTest::addColumn<int>("hrefWarnings");
        QTest::addColumn<QUrl>("href");
        QTest::addColumn<QString>("signer"); // signing certificate of a loaded descriptor

        const QByteArray plain = sampleDescriptor();
        const QString byId = QStringLiteral("#sd");
        const QString whole;
        const QStringList none;
        const QString ok;
        const QString suite = QStringLiteral("signer");

        QTest::newRow("whole document") << sign(plain, whole) << loadUrl << ok << none << 0 << loadUrl << suite;
        QTest::newRow("SignedData by Id") << sign(plain, byId) << loadUrl << ok << none << 0 << loadUrl << suite;

        // The root href counts only under a signature over the whole document.
        const QUrl otherHost(QStringLiteral("http://localhost:9/elsewhere/"));
        const QByteArray withHref = sampleDescriptor(QStringLiteral("sk.orvena.app.test"), QStringLiteral("1.2.3"),
                QStringLiteral("href=\"%1\"").arg(otherHost.toString()));
        QTest::newRow("href covered") << sign(withHref, whole) << loadUrl << ok << none << 0 << otherHost << suite;
        QTest::newRow("href uncovered, ignored")
                << sign(withHref, byId) << loadUrl << ok << none << 1 << loadUrl << suite;
        // The suite signer restricts the Url to loopback and files: an uncovered href cannot lead it elsewhere,
        // and a covered one is held to the restriction.
        const QByteArray evilHref = sampleDescriptor(QStringLiteral("sk.orvena.app.test"), QStringLiteral("1.2.3"),
                QStringLiteral("href=\"https://evil.example/apps/\""));
        QTest::newRow("Url restriction: uncovered href, load URL checked")
                << sign(evilHref, byId) << loadUrl << ok << none << 1 << loadUrl << suite;
        QTest::newRow("Url restriction: covered href refused")
                << sign(evilHref, whole) << loadUrl << "publisher" << QStringList{ "0" } << 0 << QUrl() << QString();
        QTest::newRow("Url restriction: load URL refused")
                << sign(plain, byId) << QUrl(QStringLiteral("https://evil.example/apps/test.xml")) << "publisher"
                << QStringList{ "0" } << 0 << QUrl() << QString();
        QTest::newRow("Id restriction refused")
                << sign(sampleDescriptor(QStringLiteral("com.example.app")), byId) << loadUrl << "publisher"
                << QStringList{ "0" } << 0 << QUrl() << QString();

        QTest::newRow("no signature") << plain << loadUrl << "publisher" << none << 0 << QUrl() << QString();
        QTest::newRow("empty bytes") << QByteArray() << loadUrl << "publisher" << none << 0 << QUrl() << QString();
        QTest::newRow("not XML") << QByteArray("<Vexo><SignedData></Vexo>") << loadUrl << "parse" << none << 0 << QUrl()
                                 << QString();
        QTest::newRow("changed inside SignedData") << replaced(sign(plain, byId), "<Version>1.2.3<", "<Version>1.2.4<")
                                                   << loadUrl << "publisher" << none << 0 << QUrl() << QString();
        const QByteArray withOther = replaced(plain, "<Dependencies/>", "<Other Id=\"other\"/>");
        QTest::newRow("only signature over another element") << sign(withOther, QStringLiteral("#other")) << loadUrl
                                                             << "publisher" << none << 0 << QUrl() << QString();

        // Signatures are tried in document order; the first trusted one wins.
        const QByteArray brokenThenGood = sign(
                replaced(sign(plain, byId, QStringLiteral("signer-plain")), "<DigestValue>", "<DigestValue>AAAA"),
                byId);
        QTest::newRow("first broken, second good") << brokenThenGood << loadUrl << ok << none << 0 << loadUrl << suite;
        QTest::newRow("first publisher refused, second good")
                << sign(sign(plain, byId, QStringLiteral("signer-noeku")), byId) << loadUrl << ok << QStringList{ "0" }
                << 0 << loadUrl << suite;
        QTest::newRow("first good, second refused never looked at")
                << sign(sign(plain, byId, QStringLiteral("signer-plain")), byId, QStringLiteral("signer-twocn"))
                << loadUrl << ok << none << 0 << loadUrl << QStringLiteral("signer-plain");
        QTest::newRow("both publishers refused")
                << sign(sign(plain, byId, QStringLiteral("signer-expired")), byId, QStringLiteral("signer-twocn"))
                << loadUrl << "publisher" << QStringList{ "0", "1" } << 0 << QUrl() << QString();

        // The Url restriction sees where the descriptor comes from, never the user info before the host.
        const QString hostOnly = QStringLiteral("signer-r-urlhost");
        const QByteArray signedHostOnly = sign(plain, byId, hostOnly);
        QTest::newRow("Url restriction: user info posing as the host")
                << signedHostOnly << QUrl(QStringLiteral("http://127.0.0.1@evil.example/apps/test.xml")) << "publisher"
                << QStringList{ "0" } << 0 << QUrl() << QString();
        QTest::newRow("Url restriction: user and password posing as the host")
                << signedHostOnly << QUrl(QStringLiteral("http://127.0.0.1:secret@evil.example/apps/test.xml"))
                << "publisher" << QStringList{ "0" } << 0 << QUrl() << QString();
        const QUrl withUser(QStringLiteral("http://user:secret@127.0.0.1:8080/apps/test.xml"));
        QTest::newRow("Url restriction: user info before the real host")
                << signedHostOnly << withUser << ok << none << 0 << withUser << hostOnly;
        QTest::newRow("Url restriction: suite signer, user info before a loopback host")
                << sign(plain, byId) << withUser << ok << none << 0 << withUser << suite;

        // A signature moved into the content still verifies for the library (the enveloped-signature transform
        // leaves it out of the digest) and its Object would carry unsigned content: it counts for nothing.
        const QByteArray ns = "xmlns=\"http://orvena.sk/ep/products/kavlo/vexo/v1.0\"";
        const QList<std::pair<QByteArray, QByteArray>> injections{
            { "<Actions>", "<Action " + ns + "><Id>evil</Id><Path>/bin/sh</Path></Action>" },
            { "<SignedData Id=\"sd\">", "<Action " + ns + "><Id>evil</Id><Path>/bin/sh</Path></Action>" },
            { "<Resources>",
                    "<Archive " + ns
                            + " sha256=\"47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=\">"
                              "https://evil.example/payload.zip</Archive>" },
            { "<Action>",
                    "<EnvironmentVariables " + ns
                            + "><EnvironmentVariable name=\"LD_PRELOAD\">/tmp/evil.so"
                              "</EnvironmentVariable></EnvironmentVariables>" },
            { "<Information>", "<Vendor " + ns + " xml:lang=\"sk\">Orvena Test Vendor</Vendor>" },
        };
        const QByteArray signedWhole = sign(plain, whole);
        const QByteArray signedById = sign(plain, byId);
        for (const auto &[place, content] : injections) {
            for (const auto &[kind, signedXml] :
                    { std::pair{ "whole document", signedWhole }, std::pair{ "SignedData by Id", signedById } }) {
                QTest::addRow("signature moved after %s, %s", place.constData(), kind)
                        << kavlo::test::moveSignature(signedXml, place, content) << loadUrl << "publisher" << none << 0
                        << QUrl() << QString();
            }
        }

        QTest::newRow("relative URL") << sign(plain, byId) << QUrl(QStringLiteral("test.xml"))
                                      << "URL \"test.xml\" must be absolute" << none << 0 << QUrl() << QString();
        QTest::newRow("empty URL") << sign(plain, byId) << QUrl() << "URL \"\" must be absolute" << none << 0 << QUrl()
                                   << QString();
    }

    void loadOnline()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QUrl, url);
        QFETCH(QString, failure);
        QFETCH(QStringList, refusedIndexes);
        QFETCH(int, hrefWarnings);
        QFETCH(QUrl, href);
        QFETCH(QString, signer);

        const Result<PVexoFile> r = VexoFile::loadOnlineFromArray(bytes, url);

        QStringList refused;
        for (const QString &w : m_warnings->messages()) {
            const QRegularExpressionMatch m
                    = QRegularExpression(QStringLiteral("^Invalid certificate #(\\d+)\\n")).match(w);
            if (m.hasMatch())
                refused << m.captured(1);
        }
        QCOMPARE(refused, refusedIndexes);
        QCOMPARE(m_warnings->countStartingWith(QStringLiteral("Ignoring the root href")), hrefWarnings);

        if (failure.isEmpty()) {
            QVERIFY2(r.isSuccess(), qPrintable(r.trace()));
            QVERIFY(r.value);
            QCOMPARE(r.value->href(), href);
            QCOMPARE(r.value->signingCertificate(), pkiCertificate(signer));
            QCOMPARE(r.value->id(), QStringLiteral("sk.orvena.app.test"));
            QCOMPARE(r.value->resources().size(), 1);
            QCOMPARE(r.value->resources().first().href(), href.resolved(QUrl(QStringLiteral("app.zip"))));
            QVERIFY(r.value->instalationDir().isEmpty());
            QVERIFY(!r.value->isExternal());
            QVERIFY(!r.value->offline());
            QCOMPARE(r.value->toXmlRaw(), bytes);
            return;
        }
        QVERIFY(r.isError());
        QVERIFY(!r.value);
        if (failure == QLatin1String("publisher")) {
            QCOMPARE(r.findUserMessage().toString(), publisherFailed);
            // The reason lies below: the refused signature's, or that there is none.
            QVERIFY2(!r.devMessage().isEmpty(), qPrintable(r.trace()));
            QVERIFY2(!r.trace().contains(QLatin1String("(:-1)")), qPrintable(r.trace()));
        } else if (failure == QLatin1String("parse")) {
            QVERIFY(r.findUserMessage().isEmpty());
            QVERIFY(r.cause());
            QVERIFY2(r.devMessage().startsWith(QLatin1String("SAXParseException: ")), qPrintable(r.devMessage()));
        } else {
            QCOMPARE(r.devMessage(), failure);
            QVERIFY(r.findUserMessage().isEmpty());
        }
    }

    void cdataReadWhole_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::newRow("whole document") << QString();
        QTest::newRow("SignedData by Id") << QStringLiteral("#sd");
    }

    // Canonicalisation digests a CDATA section as its characters, so the accessors read it as text too; the
    // vendor must read whole to match the signer's common name.
    void cdataReadWhole()
    {
        QFETCH(QString, reference);
        QByteArray xml = sampleDescriptor();
        xml = replaced(xml, "<Id>sk.orvena.app.test</Id>", "<Id>sk.orvena.app.test<![CDATA[.beta]]></Id>");
        xml = replaced(xml, "<Version>1.2.3</Version>", "<Version>1<![CDATA[.]]>2.3</Version>");
        xml = replaced(xml, "<Vendor>Orvena Test Vendor</Vendor>", "<Vendor>Orvena Test<![CDATA[ Vendor]]></Vendor>");
        xml = replaced(xml, "<Argument>--start</Argument>", "<Argument>--start<![CDATA[=now]]></Argument>");

        const Result<PVexoFile> r = VexoFile::loadOnlineFromArray(sign(xml, reference), loadUrl);
        QVERIFY2(r.isSuccess(), qPrintable(r.trace()));
        QCOMPARE(r.value->id(), QStringLiteral("sk.orvena.app.test.beta"));
        QCOMPARE(r.value->version(), QVersionNumber(1, 2, 3));
        QCOMPARE(r.value->vendor(), QStringLiteral("Orvena Test Vendor"));
        QCOMPARE(r.value->actions().size(), 1);
        QCOMPARE(r.value->actions().first().arguments().first().value(), QStringLiteral("--start=now"));
    }

    void limits_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("cause"); // the failure's cause, empty when the descriptor loads

        const QByteArray plain = sampleDescriptor();
        const QByteArray withOther = replaced(plain, "<Dependencies/>", "<Other Id=\"other\"/>");
        // Signatures that do not count, then the trusted one.
        QByteArray xml = withOther;
        for (unsigned int i = 1; i < VexoFile::MaxSignaturesTried; ++i)
            xml = sign(xml, QStringLiteral("#other"));
        QTest::newRow("trusted signature the last one tried") << sign(xml, QStringLiteral("#sd")) << QString();
        QTest::newRow("trusted signature beyond the last one tried") << sign(sign(xml, QStringLiteral("#other")),
                QStringLiteral("#sd")) << QStringLiteral("No signature among the first 4 is trusted");

        // Padded with a comment inside the signed data, signed and all.
        const QByteArray padding = "<!--" + QByteArray(VexoFile::MaxDescriptorBytes, 'x') + "-->";
        QTest::newRow("larger than a descriptor may be")
                << sign(replaced(plain, "<Dependencies/>", padding), QStringLiteral("#sd"))
                << QStringLiteral("^Descriptor of \\d+ bytes exceeds the limit of 1048576 bytes$");
    }

    void limits()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, cause);
        const Result<PVexoFile> r = VexoFile::loadOnlineFromArray(bytes, loadUrl);
        if (cause.isEmpty()) {
            QVERIFY2(r.isSuccess(), qPrintable(r.trace()));
            return;
        }
        QVERIFY(r.isError());
        QCOMPARE(r.findUserMessage().toString(), publisherFailed);
        QVERIFY2(r.devMessage().contains(QRegularExpression(cause)), qPrintable(r.trace()));
        QVERIFY(m_warnings->messages().isEmpty());
    }

    // Nesting and width beyond what any descriptor needs are refused while parsing, before the signature library
    // or a reader walks the tree (deep enough, either overflowed the stack), and in little time.
    void deepOrWideShapesRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QString tooDeep = QStringLiteral("The document nests elements deeper than 64 levels");
        const QByteArray plain = sampleDescriptor();

        QTest::newRow("in the value of an unusable signature") << beforeRootEnd(plain,
                "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignatureValue>"
                        + deepSubtree("a", 120000) + "</ds:SignatureValue></ds:Signature>")
                                                               << tooDeep;
        QTest::newRow("added to a whole-document descriptor")
                << beforeRootEnd(sign(plain, QString()), deepSubtree("Padding", 50000)) << tooDeep;
        QTest::newRow("outside SignedData of a signed-data descriptor")
                << beforeRootEnd(sign(plain, QStringLiteral("#sd")), deepSubtree("Padding", 10000)) << tooDeep;
        QTest::newRow("unsigned") << QByteArray("<a>").repeated(140000) + QByteArray("</a>").repeated(140000)
                                  << tooDeep;
        QByteArray wide;
        for (int i = 0; i < 20000; ++i) {
            const QByteArray n = QByteArray::number(i);
            wide += " xmlns:p" + n + "=\"u" + n + "\" p" + n + ":x=\"\"";
        }
        QTest::newRow("declarations and attributes on one element")
                << replaced(sign(plain, QStringLiteral("#sd")), "<Dependencies/>", "<Dependencies" + wide + "/>")
                << QStringLiteral("An element of the document declares more than 32 namespaces");
    }

    void deepOrWideShapesRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QVERIFY(bytes.size() <= VexoFile::MaxDescriptorBytes);
        QElapsedTimer timer;
        timer.start();
        const Result<PVexoFile> r = VexoFile::loadOnlineFromArray(bytes, loadUrl);
        // A hang guard only: the refusal takes milliseconds, the parse it spares took half a minute.
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(r.isError());
        QVERIFY(!r.value);
        QCOMPARE(r.devMessage(), message);
    }

    // A signature over SignedData covers the Dependencies element it holds; one added outside, empty or of
    // another namespace, neither cancels nor replaces that list.
    void signedDependenciesRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray withList = replaced(sampleDescriptor(), "  </SignedData>\n  <Dependencies/>\n",
                "    <Dependencies><Dependency>runtime.xml</Dependency></Dependencies>\n  </SignedData>\n");
        const QByteArray signedBytes = sign(withList, QStringLiteral("#sd"));
        QTest::newRow("as signed") << signedBytes;
        QTest::newRow("an empty one added before")
                << replaced(signedBytes, "  <SignedData", "  <Dependencies/>\n  <SignedData");
        QTest::newRow("an empty one added after") << beforeRootEnd(signedBytes, "<Dependencies/>");
        QTest::newRow("one of another namespace added")
                << beforeRootEnd(signedBytes, "<x:Dependencies xmlns:x=\"urn:elsewhere\"/>");
        QTest::newRow("another list added")
                << beforeRootEnd(signedBytes, "<Dependencies><Dependency>other.xml</Dependency></Dependencies>");
    }

    void signedDependenciesRead()
    {
        QFETCH(QByteArray, bytes);
        const Result<PVexoFile> r = VexoFile::loadOnlineFromArray(bytes, loadUrl);
        QVERIFY2(r.isSuccess(), qPrintable(r.trace()));
        const QList<VexoFile::Dependency> dependencies = r.value->dependencies();
        QCOMPARE(dependencies.size(), 1);
        QCOMPARE(dependencies.first().href(), loadUrl.resolved(QUrl(QStringLiteral("runtime.xml"))));
    }

    // Signatures with the same reference share its digest within one load: one over older content fails, and a
    // later one over the content as it stands, with the same reference, loads on the digest already made.
    void sameReferenceDigestedOnceForAll()
    {
        const QByteArray older = sign(sampleDescriptor(), QStringLiteral("#sd"));
        const QByteArray current = replaced(older, "<Version>1.2.3<", "<Version>1.2.4<");
        const QByteArray bytes = sign(current, QStringLiteral("#sd"), QStringLiteral("signer-plain"));
        const Result<PVexoFile> r = VexoFile::loadOnlineFromArray(bytes, loadUrl);
        QVERIFY2(r.isSuccess(), qPrintable(r.trace()));
        QCOMPARE(r.value->version(), QVersionNumber(1, 2, 4));
        QCOMPARE(r.value->signingCertificate(), pkiCertificate(QStringLiteral("signer-plain")));

        // Both over older content: neither loads.
        const QByteArray bothOlder = replaced(bytes, "<Version>1.2.4<", "<Version>1.2.5<");
        QVERIFY(VexoFile::loadOnlineFromArray(bothOlder, loadUrl).isError());
    }

    // A refusal says why in its trace: the last signature's own failure, or that there was none; never an
    // empty link in the chain.
    void refusalCarriesItsReason_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray plain = sampleDescriptor();
        QTest::newRow("content changed after signing") << replaced(sign(plain, QStringLiteral("#sd")),
                "<Version>1.2.3<", "<Version>6.6.6<") << QStringLiteral("Signature #0 is not accepted");
        QTest::newRow("no signature") << plain << QStringLiteral("The descriptor has no signature");
        QTest::newRow("refused publisher") << sign(plain, QStringLiteral("#sd"), QStringLiteral("signer-foreign"))
                                           << QStringLiteral("Invalid certificate #0");
    }

    void refusalCarriesItsReason()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const Result<PVexoFile> r = VexoFile::loadOnlineFromArray(bytes, loadUrl);
        QVERIFY(r.isError());
        QCOMPARE(r.findUserMessage().toString(), publisherFailed);
        const QString trace = r.trace();
        QVERIFY2(trace.contains(QLatin1String("Caused by: ") + reason), qPrintable(trace));
        QVERIFY2(!trace.contains(QLatin1String("(:-1)")), qPrintable(trace));
        // Below the reason, the verification's own words.
        const QStringList levels = trace.split(QStringLiteral("Caused by: "));
        QVERIFY2(levels.size() >= 2, qPrintable(trace));
        if (reason != QLatin1String("The descriptor has no signature")) {
            QVERIFY2(levels.size() >= 3, qPrintable(trace));
            QVERIFY2(!levels.last().trimmed().startsWith(QLatin1String("at ")), qPrintable(trace));
        }
    }

    // The publisher check comes before the references are digested: a refused signer is warned about even when
    // its signature would not have matched, and one that would match is never digested for nothing.
    void refusedSignerBeforeDigests()
    {
        const QByteArray altered
                = replaced(sign(sampleDescriptor(), QStringLiteral("#sd"), QStringLiteral("signer-foreign")),
                        "<Version>1.2.3<", "<Version>6.6.6<");
        const Result<PVexoFile> r = VexoFile::loadOnlineFromArray(altered, loadUrl);
        QVERIFY(r.isError());
        const QStringList warnings = m_warnings->messages();
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().startsWith(QLatin1String("Invalid certificate #0\n")), qPrintable(warnings.first()));
    }

    void refusedWarningCarriesTheCause()
    {
        const QByteArray bytes = sign(sampleDescriptor(), QStringLiteral("#sd"), QStringLiteral("signer-serverauth"));
        QVERIFY(VexoFile::loadOnlineFromArray(bytes, loadUrl).isError());
        const QStringList warnings = m_warnings->messages();
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(QLatin1String("Caused by: unsuitable certificate purpose")),
                qPrintable(warnings.first()));
    }

    void loadsOnSeveralThreadsAtOnce()
    {
        // Each load builds its own store and checks; the purpose, the identifiers and remembered certificates are
        // shared by the process.
        const QByteArray bytes = sign(sampleDescriptor(), QStringLiteral("#sd"));
        std::atomic<int> loaded{ 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 5; ++i) {
                    const Result<PVexoFile> r = VexoFile::loadOnlineFromArray(bytes, loadUrl);
                    if (r.isSuccess() && r.value->id() == QLatin1String("sk.orvena.app.test"))
                        ++loaded;
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
        QCOMPARE(loaded.load(), 20);
    }

    void offlineHoldsUseLock()
    {
        const QString folder = kavlo::test::homeDir() + QStringLiteral("/products/sk.orvena.app.test/1.2.3");
        const QString file = folder + QStringLiteral("/sk.orvena.app.test.xml");
        writeFile(file, sampleDescriptor());

        PVexoFile vexo;
        {
            const Result<PVexoFile> r = VexoFile::loadOfflineFromFile(file, false);
            QVERIFY2(r.isSuccess(), qPrintable(r.trace()));
            vexo = r.value;
        }
        QCOMPARE(vexo->instalationDir(), folder);
        QCOMPARE(vexo->href(), QUrl::fromLocalFile(file));
        QVERIFY(vexo->signingCertificate().isNull());
        QCOMPARE(vexo->id(), QStringLiteral("sk.orvena.app.test"));
        QCOMPARE(kavlo::test::lockSql(QStringLiteral("SELECT path, type FROM lock")), folder + QStringLiteral("|0"));

        PVexoFile copy = vexo;
        vexo.reset();
        QCOMPARE(kavlo::test::lockSql(QStringLiteral("SELECT count(*) FROM lock")), QStringLiteral("1"));
        copy.reset();
        QCOMPARE(kavlo::test::lockSql(QStringLiteral("SELECT count(*) FROM lock")), QStringLiteral("0"));
    }

    // A copy of exactly the size limit loads and keeps no more memory than it holds; a byte more is refused.
    void offlineAtTheSizeLimit()
    {
        const QString file = kavlo::test::homeDir() + QStringLiteral("/products/sk.orvena.app.test/1.2.3/limit.xml");
        QByteArray bytes = sampleDescriptor();
        bytes.append(QByteArray(VexoFile::MaxOfflineDescriptorBytes - bytes.size(), ' '));
        writeFile(file, bytes);
        {
            const Result<PVexoFile> r = VexoFile::loadOfflineFromFile(file, false);
            QVERIFY2(r.isSuccess(), qPrintable(r.trace()));
            QCOMPARE(r.value->id(), QStringLiteral("sk.orvena.app.test"));
            QCOMPARE(r.value->toXmlRaw(), bytes);
        }
        writeFile(file, sampleDescriptor());
        {
            const Result<PVexoFile> r = VexoFile::loadOfflineFromFile(file, false);
            QVERIFY2(r.isSuccess(), qPrintable(r.trace()));
            QCOMPARE(r.value->toXmlRaw(), sampleDescriptor());
            QVERIFY2(r.value->toXmlRaw().capacity() < 2 * sampleDescriptor().size() + 8192,
                    qPrintable(QString::number(r.value->toXmlRaw().capacity())));
        }
        writeFile(file, bytes + ' ');
        const Result<PVexoFile> r = VexoFile::loadOfflineFromFile(file, false);
        QVERIFY(r.isError());
        QCOMPARE(r.devMessage(),
                QStringLiteral("Offline descriptor \"%1\" exceeds the limit of %2 bytes")
                        .arg(file)
                        .arg(VexoFile::MaxOfflineDescriptorBytes));
    }

    void offlineRelativePathAndHref()
    {
        const QString folder = kavlo::test::homeDir() + QStringLiteral("/products/rel/1.0");
        const QByteArray withHref = sampleDescriptor(
                QStringLiteral("rel"), QStringLiteral("1.0"), QStringLiteral("href=\"http://127.0.0.1/rel/\""));
        writeFile(folder + QStringLiteral("/rel.xml"), withHref);
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(kavlo::test::homeDir() + QStringLiteral("/products")));
        const Result<PVexoFile> r = VexoFile::loadOfflineFromFile(QStringLiteral("rel/1.0/rel.xml"), true);
        QDir::setCurrent(previous);
        QVERIFY2(r.isSuccess(), qPrintable(r.trace()));
        QCOMPARE(r.value->instalationDir(), folder);
        QCOMPARE(r.value->href(), QUrl(QStringLiteral("http://127.0.0.1/rel/")));
        QVERIFY(r.value->isExternal());
    }

    void offlineFailures_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("missing file") << "missing";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("broken XML") << "broken";
        QTest::newRow("unreadable") << "unreadable";
        QTest::newRow("over the size limit") << "large";
    }

    void offlineFailures()
    {
        QFETCH(QString, what);
        const QString folder = kavlo::test::homeDir() + QStringLiteral("/products/bad-") + what;
        QString path = folder + QStringLiteral("/bad.xml");
        if (what == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (what == QLatin1String("broken"))
            writeFile(path, "<Vexo><SignedData>");
        else if (what == QLatin1String("large"))
            writeFile(path,
                    "<Vexo><SignedData/><!--" + QByteArray(VexoFile::MaxOfflineDescriptorBytes, ' ') + "--></Vexo>");
        else if (what == QLatin1String("unreadable"))
            path = QStringLiteral("/proc/self/mem"); // a regular file that cannot be read from offset 0
        else
            QVERIFY(QDir().mkpath(folder));

        const Result<PVexoFile> r = VexoFile::loadOfflineFromFile(path, false);
        QVERIFY(r.isError());
        QVERIFY(!r.value);
        QVERIFY(!r.trace().isEmpty());
        if (what == QLatin1String("broken"))
            QVERIFY2(r.devMessage().startsWith(QLatin1String("SAXParseException: ")), qPrintable(r.devMessage()));
        else if (what == QLatin1String("large"))
            QCOMPARE(r.devMessage(),
                    QStringLiteral("Offline descriptor \"%1\" exceeds the limit of %2 bytes")
                            .arg(path)
                            .arg(VexoFile::MaxOfflineDescriptorBytes));
        else
            QVERIFY2(r.devMessage().contains(QLatin1String("occured on file")), qPrintable(r.devMessage()));
        // No lock outlives a failed load.
        if (QFile::exists(kavlo::test::lockDatabasePath()))
            QCOMPARE(kavlo::test::lockSql(QStringLiteral("SELECT count(*) FROM lock")), QStringLiteral("0"));
    }
};

KAVLO_TEST_MAIN(TestVexoFileLoad)
#include "tst_vexofileload.moc"
