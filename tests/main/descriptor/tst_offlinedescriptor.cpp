/*
 * Tests convertAndSaveOfflineFile, which turns an accepted online descriptor into an offline copy.
 * The tests check what the written XML keeps and drops, how the copy reads back through
 * InstallationManager, and when the conversion is refused. An HTTP test server serves the
 * descriptor and its dependency descriptors. online() publishes bytes there and loads them, and
 * convert() runs the conversion on a worker thread because it downloads dependencies. Each test
 * starts with an emptied products folder and cleared caches and writes the copy into a temporary
 * folder beside the final one. Some tests then rename that folder into place and read the copy
 * back, and use locks in the lock database are counted to see when descriptors hold and release
 * the final folder.
 */
#include "descriptor/vexofile.h"
#include "descriptor/xml/xmldocument.h"
#include "descriptor/xml/xmlelement.h"
#include "descriptorsigner.h"
#include "foundation/database.h"
#include "install/installationmanager.h"
#include "locktestsupport.h"
#include "network/vexomanager.h"
#include "testhttpserver.h"
#include "testsupport.h"
#include "workerthread.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>

using namespace Qt::StringLiterals;
using kavlo::test::readFile;
using kavlo::test::TestHttpServer;

namespace {

// Matches the Id inside fullDescriptor(). The copy is stored and looked up under this id.
const QString PRODUCT = u"sk.orvena.signer"_s;

// A descriptor with an archive, a dependency and an action for this platform and for another one, an element
// named Signature inside Information, and dependencies in every form the rewriting meets.
QByteArray fullDescriptor(const QString &rootAttributes = QString())
{
    // The ROOT_ATTRIBUTES placeholder in the root tag is replaced by rootAttributes, such as an
    // href attribute. By default the root keeps only its namespace declaration.
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<v:Vexo xmlns:v="http://orvena.sk/ep/products/kavlo/vexo/v1.0" ROOT_ATTRIBUTES>
  <v:SignedData Id="signed">
    <v:Information>
      <v:Id>sk.orvena.signer</v:Id>
      <v:Version>2.5.1</v:Version>
      <v:Name xml:lang="sk">Podpisovač</v:Name>
      <v:Name xml:lang="en">Signer</v:Name>
      <v:Vendor>Orvena Test Vendor</v:Vendor>
      <v:Comment>Podpisovanie dokumentov</v:Comment>
      <v:Notes>Poznámky k verzii</v:Notes>
      <x:Signature xmlns:x="urn:example:other">not a signature of ours</x:Signature>
    </v:Information>
    <v:Resources>
      <v:Archive sha256="AAAA" platform="linux">signer-linux.zip</v:Archive>
      <v:Archive platform="win">signer-win.zip</v:Archive>
    </v:Resources>
    <v:Actions>
      <v:Action>
        <v:Id>run</v:Id>
        <v:Name>Spustiť</v:Name>
        <v:Path>${KV2_DIR}/bin/signer</v:Path>
        <v:Arguments>
          <v:Argument>--start</v:Argument>
          <v:Argument platform="win">/windows</v:Argument>
          <v:ForwardArguments from="1"/>
        </v:Arguments>
        <v:EnvironmentVariables>
          <v:EnvironmentVariable name="MODE">page</v:EnvironmentVariable>
        </v:EnvironmentVariables>
      </v:Action>
      <v:Action platform="win">
        <v:Id>run-win</v:Id>
        <v:Path>signer.exe</v:Path>
      </v:Action>
    </v:Actions>
  </v:SignedData>
  <v:Dependencies>
    <v:Dependency optional="true">libs/runtime.xml</v:Dependency>
    <v:Dependency platform="win">libs/runtime-win.xml</v:Dependency>
    <v:Dependency>orvena-kavlo2:sk.orvena.fonts:1.2#action=install</v:Dependency>
    <v:Dependency>missing.xml</v:Dependency>
  </v:Dependencies>
</v:Vexo>
)")
            .replace("ROOT_ATTRIBUTES", rootAttributes.toUtf8());
}

QByteArray runtimeDescriptor()
{
    // A minimal descriptor served for both runtime dependencies. Its Id is the product the copy's
    // rewritten dependency names.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<v:Vexo xmlns:v=\"http://orvena.sk/ep/products/kavlo/vexo/v1.0\"><v:SignedData Id=\"signed\">"
           "<v:Information><v:Id>sk.orvena.runtime</v:Id><v:Version>1.0</v:Version>"
           "<v:Vendor>Orvena Test Vendor</v:Vendor></v:Information></v:SignedData></v:Vexo>\n";
}

// As the publisher signs it, over the whole document.
QByteArray signWhole(const QByteArray &xml)
{
    return kavlo::test::signXml(xml);
}

// As the publisher signs it, over SignedData only.
QByteArray signSignedData(const QByteArray &xml)
{
    kavlo::test::SignOptions options;
    // The reference points at the Id of SignedData, so anything outside that element, such as
    // Dependencies and root attributes, is not covered by the signature.
    options.referenceUri = QStringLiteral("#signed");
    return kavlo::test::signXml(xml, options);
}

// One character inside the signed data changed after signing.
QByteArray tampered(const QByteArray &signedXml)
{
    // The word occurs only in the Comment inside SignedData, so the replacement breaks the
    // signature of both signing styles.
    return QByteArray(signedXml).replace("Podpisovanie", "Podpisovanje");
}

// Flattens each action into "id|name|path|arguments|environment names" so two descriptors' actions
// compare as strings. A forwarded range shows as [from..to]; for example, from="1" with no end
// reads [1..2147483647].
QStringList describe(const QList<VexoFile::Action> &actions)
{
    QStringList out;
    for (const auto &a : actions) {
        QStringList arguments;
        for (auto argument : a.arguments())
            arguments.append(argument.isForwardArguments() ? u"[%1..%2]"_s.arg(argument.from()).arg(argument.to())
                                                           : argument.value());
        out.append(QStringList{ a.id(), a.name(), a.path(), arguments.join(u","_s),
                QStringList(a.enviromentVariables().keys()).join(u","_s) }
                           .join(u"|"_s));
    }
    return out;
}

int useLocksOn(const QString &folder)
{
    // Lock rows of type 0 are counted as use locks on the given folder path.
    return kavlo::test::lockSql(u"SELECT COUNT(*) FROM lock WHERE type = 0 AND path = '%1'"_s.arg(folder)).toInt();
}

// The texts and attributes of the copy's Dependency elements as written.
QStringList dependencyElements(const QByteArray &xml)
{
    QStringList out;
    // A copy that cannot be parsed gives a single "unparsable" entry, so the comparison fails
    // visibly.
    Result<XmlDocument *> document = XmlDocument::newInstance(xml);
    if (document.isError())
        return { u"unparsable"_s };
    for (const XmlElement &e : document.value->docElement().getElementsByPath({ u"Dependencies"_s, u"Dependency"_s }))
        out.append(e.getTextValue() + u" optional="_s + e.getAttributeValue(u"optional"_s));
    // The document from newInstance is owned here and must be deleted.
    delete document.value;
    return out;
}

} // namespace

class TestOfflineDescriptor : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase with the test object as parent, and serves plain HTTP only.
    TestHttpServer *m_server = nullptr;
    // m_temporary is where the copy is written, inside a temporary folder. m_final is the offline
    // descriptor path for version 2.5.1 that the copy is converted for.
    QString m_temporary;
    QString m_final;

    // Publishes the bytes at the descriptor URL and loads them as if they were downloaded from
    // there, so relative dependency hrefs resolve against the server. A failed load logs its trace
    // and returns an empty pointer.
    PVexoFile online(const QByteArray &bytes)
    {
        m_server->setBody(u"/signer/signer.xml"_s, bytes);
        const Result<PVexoFile> loaded = VexoFile::loadOnlineFromArray(bytes, m_server->url(u"/signer/signer.xml"_s));
        if (loaded.isError())
            qWarning().noquote() << loaded.trace();
        return loaded.value;
    }

    Result<PVexoFile> convert(const PVexoFile &file, const QString &path, const QString &finalPath)
    {
        Result<PVexoFile> result;
        // The dependency lookups download, which the GUI thread may not.
        kavlo::test::runOnWorkerThread([&] { result = file->convertAndSaveOfflineFile(path, finalPath); });
        return result;
    }

private slots:
    void initTestCase()
    {
        // The XML layer must be initialised before any descriptor is parsed.
        QVERIFY(XmlDocument::init().isSuccess());
        m_server = new TestHttpServer(TestHttpServer::Scheme::Http, TestHttpServer::TlsIdentity(), this);
        QVERIFY(m_server->isListening());
        // Both runtime descriptors are served signed over the whole document. Serving runtime-win
        // too means a request for it would succeed, and the request log would show it.
        m_server->setBody(u"/signer/libs/runtime.xml"_s, signWhole(runtimeDescriptor()));
        m_server->setBody(u"/signer/libs/runtime-win.xml"_s, signWhole(runtimeDescriptor()));
    }

    void init()
    {
        InstallationManager *store = InstallationManager::instance();
        store->clearCache();
        VexoManager::instance()->clearCache();
        // With the products folder and both caches cleared, each test starts with nothing
        // installed and nothing cached.
        QDir(store->dirProducts()).removeRecursively();
        m_final = store->fileOfflineDescriptor(PRODUCT, QVersionNumber(2, 5, 1));
        // The copy goes into a folder named after the version with a .tmp suffix, inside the
        // product's folder, so renaming it yields the final folder.
        m_temporary = store->dirProductById(PRODUCT) + u"/2.5.1.Ab12cD.tmp/"_s + PRODUCT + u".xml"_s;
        QVERIFY(QDir().mkpath(QFileInfo(m_temporary).absolutePath()));
        // Requests are counted per test.
        m_server->clearRequests();
    }

    void createDummy()
    {
        const Result<PVexoFile> dummy = VexoFile::createDummy(u"sk.orvena.dummy"_s, u"Dummy"_s, u"Orvena a.s."_s);
        QVERIFY2(dummy.isSuccess(), qPrintable(dummy.trace()));
        const PVexoFile file = dummy.value;
        QVERIFY(file);
        QCOMPARE(file->id(), u"sk.orvena.dummy"_s);
        QCOMPARE(file->name(), u"Dummy"_s);
        QCOMPARE(file->vendor(), u"Orvena a.s."_s);
        QCOMPARE(file->version(), QVersionNumber());
        QVERIFY(file->actions().isEmpty());
        // A dummy has no XML, link, folder or signer, and is neither offline nor external.
        QVERIFY(file->toXmlRaw().isEmpty());
        QVERIFY(file->href().isEmpty());
        QVERIFY(file->instalationDir().isEmpty());
        QVERIFY(file->signingCertificate().isNull());
        QVERIFY(!file->offline());
        QVERIFY(!file->isExternal());
    }

    void copyReadsBackAsTheOnlineDescriptor()
    {
        const QByteArray signedBytes = signWhole(fullDescriptor());
        const PVexoFile source = online(signedBytes);
        QVERIFY(source);
        const QString finalFolder = QFileInfo(m_final).absolutePath();

        Result<PVexoFile> converted = convert(source, m_temporary, m_final);
        QVERIFY2(converted.isSuccess(), qPrintable(converted.trace()));
        PVexoFile copy = converted.value;
        QVERIFY(copy);
        // The conversion returns a new descriptor, marked offline and placed in the final folder,
        // that still carries the source's signed bytes, signer and href.
        QVERIFY(copy != source);
        QVERIFY(copy->offline());
        QVERIFY(!source->offline());
        QCOMPARE(copy->instalationDir(), finalFolder);
        QCOMPARE(copy->toXmlRaw(), signedBytes);
        QCOMPARE(copy->signingCertificate(), source->signingCertificate());
        QCOMPARE(copy->href(), source->href());
        // The source is untouched.
        QCOMPARE(source->resources().size(), 1);
        QCOMPARE(source->toXmlRaw(), signedBytes);

        // The final folder is in use from now on, although it does not exist yet.
        QCOMPARE(useLocksOn(finalFolder), 1);

        const QByteArray written = readFile(m_temporary);
        QVERIFY(!written.isEmpty());
        // The XML signature is gone; an element of another namespace that is named so stays.
        QVERIFY(!written.contains("http://www.w3.org/2000/09/xmldsig#"));
        QVERIFY(written.contains("not a signature of ours"));
        // Resources and their archives are dropped, as are the other platform's action and
        // dependency.
        QVERIFY(!written.contains("Resources"));
        QVERIFY(!written.contains("Archive"));
        QVERIFY(!written.contains("run-win"));
        QVERIFY(!written.contains("runtime-win"));
        // Inside the remaining action nothing is removed.
        QVERIFY(written.contains("/windows"));
        // Dependencies are rewritten as product references. The optional runtime keeps
        // optional=true, the fonts reference loses its #action part, and missing.xml, which the
        // server does not serve, is left with empty text.
        QCOMPARE(dependencyElements(written),
                QStringList({ u"orvena-kavlo2:sk.orvena.runtime optional=true"_s,
                        u"orvena-kavlo2:sk.orvena.fonts optional="_s, u" optional="_s }));
        // The other platform's dependency is dropped without being downloaded.
        QCOMPARE(m_server->requests(u"/signer/libs/runtime-win.xml"_s).size(), 0);

        // The store moves the folder into place; the copy read back matches the online descriptor.
        QVERIFY(QDir().rename(QFileInfo(m_temporary).absolutePath(), finalFolder));
        Result<PVexoFile> installed
                = InstallationManager::instance()->getInstalledVexoFileById(PRODUCT, QVersionNumber());
        QVERIFY2(installed.isSuccess(), qPrintable(installed.trace()));
        QVERIFY(installed.value);
        PVexoFile back = installed.value;
        // Resetting the Result drops its reference, so the count below covers only back and copy.
        installed = Result<PVexoFile>();
        QCOMPARE(back->instalationDir(), copy->instalationDir());
        QCOMPARE(back->id(), source->id());
        QCOMPARE(back->version(), source->version());
        QCOMPARE(back->names(), source->names());
        QCOMPARE(back->name(), source->name());
        QCOMPARE(back->vendor(), source->vendor());
        QCOMPARE(back->comment(), source->comment());
        QCOMPARE(back->notes(), source->notes());
        QCOMPARE(describe(back->actions()), describe(source->actions()));
        QCOMPARE(describe(back->actions()),
                QStringList({ u"run|Spustiť|${KV2_DIR}/bin/signer|--start,[1..2147483647]|MODE"_s }));
        QVERIFY(back->resources().isEmpty());
        // The signature was removed from the copy, so reading it back yields no signer
        // certificate.
        QVERIFY(back->signingCertificate().isNull());
        QCOMPARE(back->dependencies().first().href(), QUrl(u"orvena-kavlo2:sk.orvena.runtime"_s));
        // Reading the copy back takes a second use lock on the same folder.
        QCOMPARE(useLocksOn(finalFolder), 2);

        // Both descriptors let go: no use lock is left.
        back.reset();
        copy.reset();
        converted = Result<PVexoFile>();
        // The installation cache holds references of its own, and clearing it releases the last
        // lock.
        InstallationManager::instance()->clearCache();
        QCOMPARE(useLocksOn(finalFolder), 0);
    }

    void copyCanBeMadeAgainFromTheCopy()
    {
        const PVexoFile source = online(signWhole(fullDescriptor()));
        const Result<PVexoFile> first = convert(source, m_temporary, m_final);
        QVERIFY2(first.isSuccess(), qPrintable(first.trace()));
        const QString again = QFileInfo(m_temporary).absolutePath() + u"/again.xml"_s;
        // The first copy has no signature or resources left, yet converting it again succeeds and
        // writes identical bytes.
        const Result<PVexoFile> second = convert(first.value, again, m_final);
        QVERIFY2(second.isSuccess(), qPrintable(second.trace()));
        const QByteArray copy = readFile(again);
        QVERIFY(!copy.isEmpty());
        QCOMPARE(copy, readFile(m_temporary));
    }

    void rootHref_data()
    {
        // The root href survives in the copy only when the signature covers the root element.
        // Whole-document signing keeps it, and signing SignedData only drops it.
        QTest::addColumn<bool>("wholeDocument");
        QTest::addColumn<QString>("rootHref");
        QTest::addColumn<bool>("kept");
        QTest::newRow("covered") << true << u"https://127.0.0.1:1/published/signer.xml"_s << true;
        QTest::newRow("not covered") << false << u"https://127.0.0.1:1/elsewhere/signer.xml"_s << false;
    }

    void rootHref()
    {
        QFETCH(bool, wholeDocument);
        QFETCH(QString, rootHref);
        QFETCH(bool, kept);
        const QByteArray xml = fullDescriptor(u"href=\"%1\""_s.arg(rootHref));
        const PVexoFile source = online(wholeDocument ? signWhole(xml) : signSignedData(xml));
        QVERIFY(source);
        const Result<PVexoFile> converted = convert(source, m_temporary, m_final);
        QVERIFY2(converted.isSuccess(), qPrintable(converted.trace()));
        QCOMPARE(readFile(m_temporary).contains(rootHref.toUtf8()), kept);
        // Either way, the returned copy reports the source's href.
        QCOMPARE(converted.value->href(), source->href());

        QVERIFY(QDir().rename(QFileInfo(m_temporary).absolutePath(), QFileInfo(m_final).absolutePath()));
        const PVexoFile back
                = InstallationManager::instance()->getInstalledVexoFileById(PRODUCT, QVersionNumber()).value;
        QVERIFY(back);
        // When the href was dropped, the read-back copy uses its own file URL instead.
        QCOMPARE(back->href(), kept ? QUrl(rootHref) : QUrl::fromLocalFile(m_final));
    }

    // The copy keeps CDATA sections as they were signed, and reading it back takes them as text, as the online
    // descriptor did.
    void cdataReadAlikeInTheCopy()
    {
        QByteArray xml = fullDescriptor();
        // The CDATA sections split the texts, yet the Id still reads as the product id.
        xml.replace("<v:Id>sk.orvena.signer</v:Id>", "<v:Id>sk.orvena<![CDATA[.signer]]></v:Id>");
        xml.replace("<v:Argument>--start</v:Argument>", "<v:Argument>--start<![CDATA[=now]]></v:Argument>");
        const PVexoFile source = online(signSignedData(xml));
        QVERIFY(source);
        QCOMPARE(source->id(), PRODUCT);
        const Result<PVexoFile> converted = convert(source, m_temporary, m_final);
        QVERIFY2(converted.isSuccess(), qPrintable(converted.trace()));

        QVERIFY(QDir().rename(QFileInfo(m_temporary).absolutePath(), QFileInfo(m_final).absolutePath()));
        const PVexoFile back
                = InstallationManager::instance()->getInstalledVexoFileById(PRODUCT, QVersionNumber()).value;
        QVERIFY(back);
        QCOMPARE(back->id(), PRODUCT);
        QCOMPARE(describe(back->actions()), describe(source->actions()));
        // Reading back joins the CDATA part into the argument text.
        QCOMPARE(back->actions().first().arguments().first().value(), u"--start=now"_s);
    }

    // The copy drops the XML-Signature elements only: an element of another namespace named Signature may hold
    // what was accepted, here the signed SignedData itself.
    void foreignSignatureElementKept()
    {
        QByteArray xml = fullDescriptor();
        // Wraps SignedData in a Signature element of a foreign namespace. Signing SignedData only
        // leaves the wrapper outside the signature.
        xml.replace("  <v:SignedData Id=\"signed\">",
                "  <w:Signature xmlns:w=\"urn:wrapper\"><v:SignedData Id=\"signed\">");
        xml.replace("  </v:SignedData>", "  </v:SignedData></w:Signature>");
        const PVexoFile source = online(signSignedData(xml));
        QVERIFY(source);
        QCOMPARE(source->id(), PRODUCT);
        const Result<PVexoFile> converted = convert(source, m_temporary, m_final);
        QVERIFY2(converted.isSuccess(), qPrintable(converted.trace()));
        const QByteArray written = readFile(m_temporary);
        QVERIFY(written.contains("urn:wrapper"));
        QVERIFY(!written.contains("http://www.w3.org/2000/09/xmldsig#"));

        QVERIFY(QDir().rename(QFileInfo(m_temporary).absolutePath(), QFileInfo(m_final).absolutePath()));
        const PVexoFile back
                = InstallationManager::instance()->getInstalledVexoFileById(PRODUCT, QVersionNumber()).value;
        QVERIFY(back);
        QCOMPARE(back->id(), PRODUCT);
        QCOMPARE(back->version(), source->version());
        QCOMPARE(describe(back->actions()), describe(source->actions()));
    }

    // A copy that would read otherwise than the accepted descriptor, or grow beyond what an offline copy may be,
    // fails the install: nothing is left behind and no folder is locked.
    void copyThatReadsOtherwiseRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // Removing the other platform's action takes the action inside it along, which reading found.
        QByteArray nested = fullDescriptor();
        nested.replace("<v:Path>signer.exe</v:Path>",
                "<v:Path>signer.exe</v:Path><v:Action><v:Id>inner</v:Id><v:Path>inner</v:Path></v:Action>");
        QTest::newRow("an action inside another platform's action")
                << signSignedData(nested)
                << u"The offline copy \"%1\" of the descriptor does not read as the accepted descriptor: its actions "
                   u"differ"_s;
        // Many empty elements deep down: each one a line of indentation in the pretty-printed copy.
        QByteArray deep = fullDescriptor();
        // The 200000 empty elements alone come to 800000 bytes. Each of them is a line indented 55
        // levels in the pretty-printed copy, which pushes the copy past MaxOfflineDescriptorBytes.
        const QByteArray padding = QByteArray("<p>").repeated(55) + QByteArray("<e/>").repeated(200000)
                + QByteArray("</p>").repeated(55);
        deep.replace("</v:Vexo>", padding + "</v:Vexo>");
        QTest::newRow("beyond the copy's size limit") << signSignedData(deep)
                                                      << u"The document written to \"%1\" exceeds the limit of "_s
                        + QString::number(VexoFile::MaxOfflineDescriptorBytes) + u" bytes"_s;
    }

    void copyThatReadsOtherwiseRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const PVexoFile source = online(bytes);
        QVERIFY(source);
        const Result<PVexoFile> converted = convert(source, m_temporary, m_final);
        QVERIFY(converted.isError());
        QVERIFY(!converted.value);
        // The message's placeholder is filled with the temporary path.
        QCOMPARE(converted.devMessage(), message.arg(m_temporary));
        // A refused copy removes the file it wrote and holds no lock.
        QVERIFY(!QFileInfo::exists(m_temporary));
        QCOMPARE(useLocksOn(QFileInfo(m_final).absolutePath()), 0);
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("publisherMessage");
        // Only the tampered row fails the publisher check and carries its user message. The
        // relative root href and the missing folder fail without that message.
        QTest::newRow("no longer trusted") << tampered(signWhole(fullDescriptor())) << true << true;
        QTest::newRow("relative root href")
                << signWhole(fullDescriptor(u"href=\"signer/signer.xml\""_s)) << true << false;
        QTest::newRow("folder missing") << signWhole(fullDescriptor()) << false << false;
    }

    void failures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, writable);
        QFETCH(bool, publisherMessage);
        Result<XmlDocument *> document = XmlDocument::newInstance(bytes);
        QVERIFY(document.isSuccess());
        // Made as the online loader would have made it before the bytes changed.
        const PVexoFile source(new VexoFile(document.value, bytes, m_server->url(u"/signer/signer.xml"_s), QString(),
                QSslCertificate(), false, VexoFile::RootHref::Use));
        // The unwritable row targets a folder that does not exist under the home folder.
        const QString path = writable ? m_temporary : kavlo::test::homeDir() + u"/no/such/folder/x.xml"_s;

        const Result<PVexoFile> converted = convert(source, path, m_final);
        QVERIFY(converted.isError());
        QVERIFY(converted.value.isNull());
        // Each failure carries the underlying error as its cause.
        QVERIFY(converted.cause());
        if (publisherMessage)
            QCOMPARE(converted.findUserMessage().toString(), u"Kontrola vydavateľa aplikácie zlyhala."_s);
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(useLocksOn(QFileInfo(m_final).absolutePath()), 0);
    }
};

// The moc include that follows supplies the meta-object code for the Q_OBJECT class declared in
// this .cpp file.
KAVLO_TEST_MAIN(TestOfflineDescriptor)
#include "tst_offlinedescriptor.moc"
