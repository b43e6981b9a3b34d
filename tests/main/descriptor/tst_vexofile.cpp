/*
 * Checks how VexoFile reads an application descriptor: its identity, its archives, its
 * dependencies and its launch actions, and which element wins when elements are repeated,
 * misplaced or limited to a platform. Helpers build descriptor bytes under the versioned root
 * element, parse them with XmlDocument and wrap the result in a PVexoFile. Data-driven slots then
 * compare each answer with the expected rows. Expectations assume the tests run on Linux x86_64
 * with a Slovak default locale, and any warning not registered in advance fails the test.
 */
#include "descriptor/vexofile.h"
#include "descriptor/xml/xmldocument.h"
#include "descriptorsigner.h"
#include "testsupport.h"

#include <QFile>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
// Registers the enum as a metatype so QTest::addColumn and QFETCH can carry it in the data tables.
Q_DECLARE_METATYPE(VexoFile::RootHref)

namespace {

const QUrl LOAD_URL(u"https://127.0.0.1/store/app/app.xml"_s);

// A descriptor root in the published namespace around `body`; `rootAttributes` go on the root.
QByteArray vexo(const QByteArray &body, const QByteArray &rootAttributes = QByteArray())
{
    // A space is added before the attributes only when there are some, so an empty argument leaves
    // the root tag as just its namespace declaration.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<v:Vexo "
           "xmlns:v=\"http://orvena.sk/ep/products/kavlo/vexo/v1.0\""
            + (rootAttributes.isEmpty() ? QByteArray() : " " + rootAttributes) + ">" + body + "</v:Vexo>";
}

// An XML-Signature element holding `content` in an Object, as a moved signature would carry it.
QByteArray signatureHolding(const QByteArray &content)
{
    // The Signature element is declared in its own namespace, but its children are written with
    // the descriptor's v: prefix. Rows use this to check that descriptor-looking elements nested
    // in a signature are not read.
    return "<ds:Signature xmlns:ds='http://www.w3.org/2000/09/xmldsig#'><ds:Object>" + content
            + "</ds:Object></ds:Signature>";
}

// Defaults to using the root href and to LOAD_URL. Callers override rootHref only to check the
// Ignore path.
PVexoFile make(
        const QByteArray &bytes, VexoFile::RootHref rootHref = VexoFile::RootHref::Use, const QUrl &url = LOAD_URL)
{
    // An empty byte array still counts as a usable fixture here, because the "empty document" row
    // reaches the checks instead of aborting.
    Result<XmlDocument *> doc = XmlDocument::newInstance(bytes);
    // qFatal stops the whole run, so a malformed fixture cannot hide as a string of empty answers.
    if (doc.isError())
        qFatal("fixture does not parse: %s", qPrintable(doc.trace()));
    // Passes an empty installation directory, a null certificate and false in the positions that
    // fullDescriptor fills with real values and true.
    return PVexoFile(new VexoFile(doc.value, bytes, url, QString(), QSslCertificate(), false, rootHref));
}

// Turns each resource into "href sha256". An archive without a sha256 attribute yields an empty
// hash, which is why the expected strings end in a space.
QStringList describe(const QList<VexoFile::Resource> &resources)
{
    QStringList out;
    for (const auto &r : resources)
        out.append(r.href().toString() + u" "_s + r.sha256());
    return out;
}

// A dependency becomes its resolved href, with " optional" appended only when the flag is set.
QStringList describe(const QList<VexoFile::Dependency> &dependencies)
{
    QStringList out;
    for (const auto &d : dependencies)
        out.append(d.href().toString() + (d.optional() ? u" optional"_s : QString()));
    return out;
}

// "id|name|hidden|path|arguments|variables"; a literal argument as 'text', a forwarded range as [from..to].
QStringList describe(const QList<VexoFile::Action> &actions)
{
    // Each action collapses to one pipe-joined line, so a single string comparison covers every
    // field and the order of the actions.
    QStringList out;
    for (const auto &a : actions) {
        QStringList arguments;
        for (auto argument : a.arguments()) {
            // A forward range prints as [from..to]. An open end shows 2147483647, so from="5"
            // alone prints [5..2147483647].
            arguments.append(argument.isForwardArguments() ? u"[%1..%2]"_s.arg(argument.from()).arg(argument.to())
                                                           : u"'"_s + argument.value() + u"'"_s);
        }
        QStringList variables;
        // The accessor name is spelled as the class defines it. Entries are walked in the
        // container's own iteration order, and the expected rows list keys A before D.
        const auto env = a.enviromentVariables();
        for (auto it = env.cbegin(); it != env.cend(); ++it)
            variables.append(it.key() + u"="_s + it.value());
        // Empty fields stay as empty slots between pipes, so "||shown|||" means an action with no
        // id, name, path, arguments or variables.
        out.append(QStringList{ a.id(), a.name(), a.hidden() ? u"hidden"_s : u"shown"_s, a.path(),
                arguments.join(u","_s), variables.join(u";"_s) }
                           .join(u"|"_s));
    }
    return out;
}

// One descriptor exercises every section at once. It mixes platform-limited entries, several
// language-tagged names, an untagged comment, a relative archive path and an optional absolute
// dependency, and it places Dependencies outside SignedData.
const QByteArray FULL_DESCRIPTOR = vexo(R"(
  <v:SignedData Id="signed">
    <v:Information>
      <v:Id>sk.orvena.signer</v:Id>
      <v:Version>2.5.0.14</v:Version>
      <v:Name xml:lang="en">Signer</v:Name>
      <v:Name xml:lang="sk">Podpisovač</v:Name>
      <v:Name xml:lang="de">Signierer</v:Name>
      <v:Vendor>Orvena a.s.</v:Vendor>
      <v:Comment xml:lang="sk">Podpisovanie dokumentov</v:Comment>
      <v:Comment>Signing documents</v:Comment>
      <v:ChangeLog>https://127.0.0.1/signer/notes.html</v:ChangeLog>
      <v:Notes>Requires a card reader</v:Notes>
      <v:Platform>mac, linux-x86_64</v:Platform>
    </v:Information>
    <v:Resources>
      <v:Archive sha256="q83vEjRWeJA=">signer-linux.zip</v:Archive>
      <v:Archive sha256="AAAA" platform="win">signer-win.zip</v:Archive>
      <v:Archive platform="linux">../common/fonts.zip</v:Archive>
      <v:Archive platform="mac">signer-mac.zip</v:Archive>
    </v:Resources>
    <v:Actions>
      <v:Action>
        <v:Id>run</v:Id>
        <v:Name xml:lang="sk">Spustiť</v:Name>
        <v:Name>Run</v:Name>
        <v:Path>${KV2_PATH}/bin/signer</v:Path>
        <v:Arguments>
          <v:Argument>--mode</v:Argument>
          <v:Argument platform="win">/windows</v:Argument>
          <v:Argument> spaced value </v:Argument>
          <v:ForwardArguments from="1" to="3"/>
          <v:ForwardArguments from="5"/>
        </v:Arguments>
        <v:EnvironmentVariables>
          <v:EnvironmentVariable name="SIGNER_HOME">${KV2_PATH}</v:EnvironmentVariable>
          <v:EnvironmentVariable name="SIGNER_OS" platform="win">windows</v:EnvironmentVariable>
          <v:EnvironmentVariable name="SIGNER_OS" platform="linux">linux</v:EnvironmentVariable>
        </v:EnvironmentVariables>
      </v:Action>
      <v:Action platform="win">
        <v:Id>run</v:Id>
        <v:Path>signer.exe</v:Path>
      </v:Action>
      <v:Action>
        <v:Id>update</v:Id>
        <v:Name>Update</v:Name>
        <v:Hidden/>
        <v:Path>bin/update</v:Path>
      </v:Action>
    </v:Actions>
  </v:SignedData>
  <v:Dependencies>
    <v:Dependency>../runtime/runtime.xml</v:Dependency>
    <v:Dependency optional="true">https://127.0.0.1/fonts/fonts.xml</v:Dependency>
    <v:Dependency platform="mac">../mac-bridge/bridge.xml</v:Dependency>
  </v:Dependencies>
)");

} // namespace

// Each slot builds its own VexoFile from bytes, so slots share no state except the default locale
// and the warning policy set in init.
class TestVexoFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The XML layer has to be initialised once before any XmlDocument::newInstance call in the
    // slots below.
    void initTestCase() { QVERIFY(XmlDocument::init().isSuccess()); }
    // Runs before every test function and every data row, so a locale change inside one slot does
    // not leak into the next.
    void init()
    {
        // Selects Slovak, so name() and comment() prefer entries tagged xml:lang="sk" and fall
        // back to untagged ones.
        QLocale::setDefault(QLocale(u"sk_SK"_s));
        // Any warning matching .* fails the test unless QTest::ignoreMessage registered it first.
        // That is why the slots below list the exact warnings they expect.
        QTest::failOnWarning(QRegularExpression(u".*"_s));
    }

    void fullDescriptor()
    {
        // The certificate is only carried through, so the test checks that signingCertificate()
        // returns the same object.
        const QSslCertificate certificate = kavlo::test::pkiCertificate(u"signer-plain"_s);
        QVERIFY(!certificate.isNull());
        Result<XmlDocument *> doc = XmlDocument::newInstance(FULL_DESCRIPTOR);
        QVERIFY(doc.isSuccess());
        // Unlike make, this supplies an installation directory, a real certificate and true, so
        // the accessors for those fields can be checked.
        const PVexoFile v(new VexoFile(doc.value, FULL_DESCRIPTOR, LOAD_URL, u"/products/sk.orvena.signer/2.5.0.14"_s,
                certificate, true, VexoFile::RootHref::Use));

        QCOMPARE(v->id(), u"sk.orvena.signer"_s);
        QCOMPARE(v->version(), QVersionNumber({ 2, 5, 0, 14 }));
        // With the sk_SK locale, the Slovak name is picked over "Signer" and "Signierer".
        QCOMPARE(v->name(), u"Podpisovač"_s);
        // names() lists every non-empty name in document order, whatever its language tag.
        QCOMPARE(v->names(), (QStringList{ u"Signer"_s, u"Podpisovač"_s, u"Signierer"_s }));
        QCOMPARE(v->vendor(), u"Orvena a.s."_s);
        // The sk-tagged comment is chosen here. After the switch to en_GB below, the untagged
        // comment is used because no en-tagged one exists.
        QCOMPARE(v->comment(), u"Podpisovanie dokumentov"_s);
        // The ChangeLog URL is absolute, so it matches as written.
        QCOMPARE(v->releaseNotes(), QUrl(u"https://127.0.0.1/signer/notes.html"_s));
        QCOMPARE(v->notes(), u"Requires a card reader"_s);
        // The Platform list "mac, linux-x86_64" tolerates the space after the comma and names this
        // system.
        QVERIFY(v->isValidPlatform());

        // The untagged archive keeps its hash, and the linux-only ../common/fonts.zip resolves to
        // /store/common/. The win and mac archives are dropped.
        QCOMPARE(describe(v->resources()),
                (QStringList{ u"https://127.0.0.1/store/app/signer-linux.zip q83vEjRWeJA="_s,
                        u"https://127.0.0.1/store/common/fonts.zip "_s }));
        // The win-only second "run" action is skipped, leaving two actions. Inside "run", the win
        // argument and the win SIGNER_OS are dropped, " spaced value " keeps its spaces, and
        // ${KV2_PATH} stays unexpanded.
        QCOMPARE(describe(v->actions()),
                (QStringList{ u"run|Spustiť|shown|${KV2_PATH}/bin/signer|'--mode',' spaced value ',[1..3],"
                              "[5..2147483647]|SIGNER_HOME=${KV2_PATH};SIGNER_OS=linux"_s,
                        u"update|Update|hidden|bin/update||"_s }));
        // A descriptor with at least one action for this platform counts as an application.
        QVERIFY(v->isApplication());
        // runtime.xml resolves against the load URL, fonts.xml is absolute and optional, and the
        // mac-only bridge dependency is left out.
        QCOMPARE(describe(v->dependencies()),
                (QStringList{ u"https://127.0.0.1/store/runtime/runtime.xml"_s,
                        u"https://127.0.0.1/fonts/fonts.xml optional"_s }));

        // No href attribute on the root, so href() falls back to the load URL.
        QCOMPARE(v->href(), LOAD_URL);
        // resolveUrl resolves against the directory of href() and keeps the query string.
        QCOMPARE(v->resolveUrl(u"x/y.zip?a=1"_s), QUrl(u"https://127.0.0.1/store/app/x/y.zip?a=1"_s));
        QCOMPARE(v->instalationDir(), u"/products/sk.orvena.signer/2.5.0.14"_s);
        QVERIFY(v->isExternal());
        // The flag passed as true above shows up as external and not offline.
        QVERIFY(!v->offline());
        QCOMPARE(v->signingCertificate(), certificate);
        // toXmlRaw returns the exact bytes given to the constructor, not a re-serialisation of the
        // parsed document.
        QCOMPARE(v->toXmlRaw(), FULL_DESCRIPTOR);

        // Every question reads the document again and gives the same answer.
        QCOMPARE(v->id(), u"sk.orvena.signer"_s);
        // Two, not three: the win-only duplicate "run" action is skipped again.
        QCOMPARE(v->actions().size(), 2);
        // Switching the default locale after construction changes the next answers, which shows
        // that names are picked when asked, not stored at load.
        QLocale::setDefault(QLocale(u"en_GB"_s));
        QCOMPARE(v->name(), u"Signer"_s);
        QCOMPARE(v->comment(), u"Signing documents"_s);
        QCOMPARE(v->actions().first().name(), u"Run"_s);
    }

    // Each row wraps its content in SignedData/Information unless it builds its own document. An
    // empty expected QString means the field is absent, so identity() checks both the value and
    // its null-ness.
    void identity_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("validPlatform");
        auto info = [](const QByteArray &content) {
            return vexo("<v:SignedData><v:Information>" + content + "</v:Information></v:SignedData>");
        };
        // Version "1.2.3" is read through QVersionNumber::fromString on the identity() side, so
        // rows give versions as strings.
        QTest::newRow("plain") << info("<v:Id>a</v:Id><v:Version>1.2.3</v:Version><v:Name>N</v:Name>") << u"a"_s
                               << u"1.2.3"_s << u"N"_s << QStringList{ u"N"_s } << true;
        // Text is taken verbatim, so " a " keeps both spaces.
        QTest::newRow("texts untrimmed") << info("<v:Id> a </v:Id>") << u" a "_s << QString() << QString()
                                         << QStringList() << true;
        // QVersionNumber::fromString stops at the first non-numeric part, so "1.2.3-beta" compares
        // equal to 1.2.3.
        QTest::newRow("suffix after the version") << info("<v:Version>1.2.3-beta</v:Version>") << QString()
                                                  << u"1.2.3"_s << QString() << QStringList() << true;
        QTest::newRow("version not numeric")
                << info("<v:Version>beta</v:Version>") << QString() << QString() << QString() << QStringList() << true;
        // A field that appears twice yields nothing rather than the first or last value.
        QTest::newRow("repeated Id") << info("<v:Id>a</v:Id><v:Id>b</v:Id>") << QString() << QString() << QString()
                                     << QStringList() << true;
        // The platform attribute does not filter Information children: two Ids still count as a
        // repeat and yield nothing.
        QTest::newRow("Id for two platforms") << info("<v:Id platform='linux'>a</v:Id><v:Id platform='win'>b</v:Id>")
                                              << QString() << QString() << QString() << QStringList() << true;
        // Likewise, a single Id limited to win is still read on Linux.
        QTest::newRow("Id of another platform still counts")
                << info("<v:Id platform='win'>w</v:Id>") << u"w"_s << QString() << QString() << QStringList() << true;
        // The empty de name is left out of names(). Neither en nor de matches Slovak, so name() is
        // empty even though names() is not.
        QTest::newRow("names: empty ones left out, no language fits")
                << info("<v:Name xml:lang='en'>E</v:Name><v:Name xml:lang='de'></v:Name><v:Name "
                        "xml:lang='de'>D</v:Name>")
                << QString() << QString() << QString() << QStringList{ u"E"_s, u"D"_s } << true;
        // The untagged "U" is the fallback when no Slovak name exists.
        QTest::newRow("names: untagged for a missing language")
                << info("<v:Name xml:lang='en'>E</v:Name><v:Name>U</v:Name>") << QString() << QString() << u"U"_s
                << QStringList{ u"E"_s, u"U"_s } << true;
        // Platform entries are compared against this system. "win" does not match Linux, and
        // "linux-x86" does not match an x86_64 processor.
        QTest::newRow("platform of another system") << info("<v:Platform>win</v:Platform>") << QString() << QString()
                                                    << QString() << QStringList() << false;
        QTest::newRow("platform of another processor") << info("<v:Platform>linux-x86</v:Platform>") << QString()
                                                       << QString() << QString() << QStringList() << false;
        // A comma-separated list is valid if any entry matches: "linux" matches with no processor
        // given.
        QTest::newRow("platform of this one") << info("<v:Platform>win,linux</v:Platform>") << QString() << QString()
                                              << QString() << QStringList() << true;
        // Two Platform elements count as no restriction, so the descriptor stays valid.
        QTest::newRow("two platform elements count as none")
                << info("<v:Platform>win</v:Platform><v:Platform>mac</v:Platform>") << QString() << QString()
                << QString() << QStringList() << true;
        // SignedData is found below other elements, and Information is found anywhere inside it.
        QTest::newRow("SignedData deeper down") << vexo("<w><v:SignedData><x><v:Information><v:Id>deep</v:Id>"
                                                        "</v:Information></x></v:SignedData></w>")
                                                << u"deep"_s << QString() << QString() << QStringList() << true;
        // A SignedData that is itself the document root is not read.
        QTest::newRow("SignedData as the root")
                << QByteArray("<SignedData><Information><Id>a</Id></Information></SignedData>") << QString()
                << QString() << QString() << QStringList() << true;
        // Two SignedData elements give no identity at all.
        QTest::newRow("two SignedData") << vexo(
                "<v:SignedData><v:Information><v:Id>a</v:Id></v:Information></v:SignedData>"
                "<v:SignedData><v:Information><v:Id>b</v:Id></v:Information></v:SignedData>")
                                        << QString() << QString() << QString() << QStringList() << true;
        // A SignedData limited to another platform is skipped, so only one candidate is left and
        // it is used.
        QTest::newRow("two SignedData, one for another platform")
                << vexo("<v:SignedData platform='win'><v:Information><v:Id>w</v:Id></v:Information></v:SignedData>"
                        "<v:SignedData><v:Information><v:Id>b</v:Id></v:Information></v:SignedData>")
                << u"b"_s << QString() << QString() << QStringList() << true;
        // Information is read only from inside SignedData.
        QTest::newRow("Information outside SignedData") << vexo("<v:Information><v:Id>a</v:Id></v:Information>")
                                                        << QString() << QString() << QString() << QStringList() << true;
        // Elements are matched by local name across these namespaces, and an unqualified
        // Information still counts.
        QTest::newRow("other namespaces")
                << QByteArray("<x:V xmlns:x='urn:x' xmlns:y='urn:y'><y:SignedData>"
                              "<Information><y:Id>ns</y:Id></Information></y:SignedData></x:V>")
                << u"ns"_s << QString() << QString() << QStringList() << true;
        QTest::newRow("empty document") << QByteArray() << QString() << QString() << QString() << QStringList() << true;
        // CDATA is read as canonicalisation digests it.
        QTest::newRow("CDATA in Id, Version and Name")
                << info("<v:Id>sk.orvena.app.test<![CDATA[.beta]]></v:Id><v:Version>1<![CDATA[.]]>2.3</v:Version>"
                        "<v:Name><![CDATA[N]]>ame</v:Name>")
                << u"sk.orvena.app.test.beta"_s << u"1.2.3"_s << u"Name"_s << QStringList{ u"Name"_s } << true;
        // An Information nested inside a signature's Object does not count as a second
        // Information, so the real Id "a" is still read.
        QTest::newRow("Information inside a signature not read")
                << vexo("<v:SignedData><v:Information><v:Id>a</v:Id></v:Information>"
                           + signatureHolding("<v:Information><v:Id>evil</v:Id></v:Information>") + "</v:SignedData>")
                << u"a"_s << QString() << QString() << QStringList() << true;
        // Nor does a SignedData nested in a signature, so the top-level one stays the only
        // candidate.
        QTest::newRow("SignedData inside a signature not read")
                << vexo("<v:SignedData><v:Information><v:Id>a</v:Id></v:Information></v:SignedData>"
                           + signatureHolding("<v:SignedData><v:Information><v:Id>evil</v:Id></v:Information>"
                                              "</v:SignedData>"))
                << u"a"_s << QString() << QString() << QStringList() << true;
    }

    void identity()
    {
        // The fetch order follows the column order declared in identity_data.
        QFETCH(QByteArray, xml);
        QFETCH(QString, id);
        QFETCH(QString, version);
        QFETCH(QString, name);
        QFETCH(QStringList, names);
        QFETCH(bool, validPlatform);
        const PVexoFile v = make(xml);
        QCOMPARE(v->id(), id);
        // The null and empty checks together also catch an id that is returned empty instead of
        // null, or the reverse.
        QCOMPARE(v->id().isEmpty(), id.isEmpty());
        // The expected string is run through the same parser, so a null string gives a null
        // QVersionNumber.
        QCOMPARE(v->version(), QVersionNumber::fromString(version));
        QCOMPARE(v->version().isNull(), version.isNull());
        QCOMPARE(v->name(), name);
        QCOMPARE(v->names(), names);
        QCOMPARE(v->isValidPlatform(), validPlatform);
        // Rows without an Id also have no other Information. This confirms that misplaced or
        // repeated blocks leak no other field either.
        if (id.isNull()) {
            QVERIFY(v->vendor().isEmpty());
            QVERIFY(v->comment().isEmpty());
            QVERIFY(v->notes().isEmpty());
            QVERIFY(v->releaseNotes().isEmpty());
        }
    }

    void releaseNotesNotResolved()
    {
        // A relative ChangeLog is returned as written, not resolved the way archives and
        // dependencies are.
        const PVexoFile v = make(vexo("<v:SignedData><v:Information><v:ChangeLog>notes.html</v:ChangeLog>"
                                      "</v:Information></v:SignedData>"));
        QCOMPARE(v->releaseNotes(), QUrl(u"notes.html"_s));
        QVERIFY(v->releaseNotes().isRelative());
    }

    void resources_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<VexoFile::RootHref>("rootHref");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("warning");
        // The same five archives feed several rows. "win" is dropped and "linux-x86_64" is kept,
        // leaving four results in each list.
        const QByteArray archives = "<v:SignedData><v:Resources><v:Archive sha256='s1'>a.zip</v:Archive>"
                                    "<v:Archive>../lib/b.zip?v=2</v:Archive>"
                                    "<v:Archive>https://127.0.0.1:8443/c.zip</v:Archive>"
                                    "<v:Archive platform='win'>w.zip</v:Archive>"
                                    "<v:Archive platform='linux-x86_64'>l.zip</v:Archive></v:Resources></v:SignedData>";
        const auto use = VexoFile::RootHref::Use;
        // Relative paths resolve against the load URL directory /store/app/. The absolute c.zip
        // keeps its port and scheme.
        QTest::newRow("against the load URL")
                << vexo(archives) << use
                << QStringList{ u"https://127.0.0.1/store/app/a.zip s1"_s, u"https://127.0.0.1/store/lib/b.zip?v=2 "_s,
                       u"https://127.0.0.1:8443/c.zip "_s, u"https://127.0.0.1/store/app/l.zip "_s }
                << QString();
        QTest::newRow("against the root href")
                << vexo(archives, "href='http://127.0.0.1:8080/mirror/x/app.xml'") << use
                << QStringList{ u"http://127.0.0.1:8080/mirror/x/a.zip s1"_s,
                       u"http://127.0.0.1:8080/mirror/lib/b.zip?v=2 "_s, u"https://127.0.0.1:8443/c.zip "_s,
                       u"http://127.0.0.1:8080/mirror/x/l.zip "_s }
                << QString();
        // RootHref::Ignore falls back to the load URL and emits this warning naming the ignored
        // href.
        QTest::newRow("root href not covered")
                << vexo(archives, "href='http://127.0.0.1:8080/mirror/x/app.xml'") << VexoFile::RootHref::Ignore
                << QStringList{ u"https://127.0.0.1/store/app/a.zip s1"_s, u"https://127.0.0.1/store/lib/b.zip?v=2 "_s,
                       u"https://127.0.0.1:8443/c.zip "_s, u"https://127.0.0.1/store/app/l.zip "_s }
                << u"Ignoring the root href, which the signature does not cover: \"http://127.0.0.1:8080/mirror/x/app.xml\""_s;
        // An empty href attribute counts as absent: no warning, and the load URL is used.
        QTest::newRow("empty root href") << vexo(archives, "href=''") << use
                                         << QStringList{ u"https://127.0.0.1/store/app/a.zip s1"_s,
                                                u"https://127.0.0.1/store/lib/b.zip?v=2 "_s,
                                                u"https://127.0.0.1:8443/c.zip "_s,
                                                u"https://127.0.0.1/store/app/l.zip "_s }
                                         << QString();
        // Archives need not be direct children of Resources.
        QTest::newRow("archives deeper inside Resources")
                << vexo("<v:SignedData><v:Resources><g><v:Archive>a.zip</v:Archive></g></v:Resources></v:SignedData>")
                << use << QStringList{ u"https://127.0.0.1/store/app/a.zip "_s } << QString();
        // Unlike archives, the Resources element's own platform attribute is not checked.
        QTest::newRow("platform of Resources not consulted")
                << vexo("<v:SignedData><v:Resources platform='win'><v:Archive>a.zip</v:Archive></v:Resources>"
                        "</v:SignedData>")
                << use << QStringList{ u"https://127.0.0.1/store/app/a.zip "_s } << QString();
        // Two Resources elements inside SignedData give no archives at all.
        QTest::newRow("two Resources") << vexo("<v:SignedData><v:Resources><v:Archive>a.zip</v:Archive></v:Resources>"
                                               "<v:Resources><v:Archive>b.zip</v:Archive></v:Resources></v:SignedData>")
                                       << use << QStringList() << QString();
        // Resources outside SignedData are not read.
        QTest::newRow("Resources outside SignedData")
                << vexo("<v:SignedData/><v:Resources><v:Archive>a.zip</v:Archive></v:Resources>") << use
                << QStringList() << QString();
        QTest::newRow("no Resources") << vexo("<v:SignedData/>") << use << QStringList() << QString();
        // Only the direct archive a.zip with its hash s1 is returned. The archive inside the
        // signature does not appear.
        QTest::newRow("archive inside a signature in Resources not read")
                << vexo("<v:SignedData><v:Resources><v:Archive sha256='s1'>a.zip</v:Archive>"
                           + signatureHolding("<v:Archive sha256='s2'>https://evil.example/x.zip</v:Archive>")
                           + "</v:Resources></v:SignedData>")
                << use << QStringList{ u"https://127.0.0.1/store/app/a.zip s1"_s } << QString();
        // CDATA text is joined with the surrounding text, so the path becomes "a/b.zip".
        QTest::newRow("CDATA in an archive URL")
                << vexo("<v:SignedData><v:Resources><v:Archive>a<![CDATA[/b]]>.zip</v:Archive></v:Resources>"
                        "</v:SignedData>")
                << use << QStringList{ u"https://127.0.0.1/store/app/a/b.zip "_s } << QString();
    }

    void resources()
    {
        QFETCH(QByteArray, xml);
        QFETCH(VexoFile::RootHref, rootHref);
        QFETCH(QStringList, expected);
        QFETCH(QString, warning);
        // The warning is registered before make, so it is ignored whether the constructor or
        // resources() emits it.
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        const PVexoFile v = make(xml, rootHref);
        QCOMPARE(describe(v->resources()), expected);
    }

    void hrefChoice_data()
    {
        QTest::addColumn<QByteArray>("rootAttributes");
        QTest::addColumn<VexoFile::RootHref>("rootHref");
        QTest::addColumn<QUrl>("href");
        const auto use = VexoFile::RootHref::Use;
        // Each row builds an empty SignedData with the given root attributes and checks only
        // href().
        QTest::newRow("no attribute") << QByteArray() << use << LOAD_URL;
        QTest::newRow("root href") << QByteArray("href='https://127.0.0.1/other/app.xml'") << use
                                   << QUrl(u"https://127.0.0.1/other/app.xml"_s);
        // Only an un-namespaced href attribute on the root counts.
        QTest::newRow("namespaced href is not the root href")
                << QByteArray("xmlns:o='urn:o' o:href='https://127.0.0.1/other/app.xml'") << use << LOAD_URL;
        // href() returns a relative root href unresolved. Resolution happens only when archives
        // and dependencies are resolved.
        QTest::newRow("relative root href kept as written")
                << QByteArray("href='app.xml'") << use << QUrl(u"app.xml"_s);
        QTest::newRow("no attribute, not covered") << QByteArray() << VexoFile::RootHref::Ignore << LOAD_URL;
    }

    void hrefChoice()
    {
        QFETCH(QByteArray, rootAttributes);
        QFETCH(VexoFile::RootHref, rootHref);
        QFETCH(QUrl, href);
        const PVexoFile v = make(vexo("<v:SignedData/>", rootAttributes), rootHref);
        QCOMPARE(v->href(), href);
    }

    void dependencies_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("warnings");
        auto deps = [](const QByteArray &content) {
            return vexo("<v:SignedData/><v:Dependencies>" + content + "</v:Dependencies>");
        };
        // Template of the warning for an unparsable optional attribute. %1 is filled with the
        // offending text.
        const QString badBool = u"Invalid boolean value for element \"optional\" \"%1\""_s;
        // Relative paths resolve against the load URL. The absolute one keeps its scheme and port
        // 81.
        QTest::newRow("relative and absolute")
                << deps("<v:Dependency>../rt/rt.xml</v:Dependency><v:Dependency>http://127.0.0.1:81/d.xml"
                        "</v:Dependency>")
                << QStringList{ u"https://127.0.0.1/store/rt/rt.xml"_s, u"http://127.0.0.1:81/d.xml"_s }
                << QStringList();
        // "true" and "1" mean optional, while "false", "0" and the empty string mean not optional,
        // all without a warning.
        QTest::newRow("optional values") << deps(
                "<v:Dependency optional='true'>a.xml</v:Dependency><v:Dependency optional='1'>b.xml"
                "</v:Dependency><v:Dependency optional='false'>c.xml</v:Dependency><v:Dependency "
                "optional='0'>d.xml</v:Dependency><v:Dependency optional=''>e.xml</v:Dependency>")
                                         << QStringList{ u"https://127.0.0.1/store/app/a.xml optional"_s,
                                                u"https://127.0.0.1/store/app/b.xml optional"_s,
                                                u"https://127.0.0.1/store/app/c.xml"_s,
                                                u"https://127.0.0.1/store/app/d.xml"_s,
                                                u"https://127.0.0.1/store/app/e.xml"_s }
                                         << QStringList();
        // Other spellings, including uppercase "TRUE", warn and fall back to not optional.
        QTest::newRow("optional malformed")
                << deps("<v:Dependency optional='yes'>a.xml</v:Dependency><v:Dependency optional='TRUE'>b.xml"
                        "</v:Dependency>")
                << QStringList{ u"https://127.0.0.1/store/app/a.xml"_s, u"https://127.0.0.1/store/app/b.xml"_s }
                << QStringList{ badBool.arg(u"yes"_s), badBool.arg(u"TRUE"_s) };
        // Dependencies are filtered by platform: "mac" and "linux-x86" are dropped, and "linux" is
        // kept.
        QTest::newRow("other platforms filtered")
                << deps("<v:Dependency platform='mac'>m.xml</v:Dependency><v:Dependency platform='linux'>l.xml"
                        "</v:Dependency><v:Dependency platform='linux-x86'>x.xml</v:Dependency>")
                << QStringList{ u"https://127.0.0.1/store/app/l.xml"_s } << QStringList();
        QTest::newRow("inside SignedData")
                << vexo("<v:SignedData><v:Dependencies><v:Dependency>a.xml</v:Dependency></v:Dependencies>"
                        "</v:SignedData>")
                << QStringList{ u"https://127.0.0.1/store/app/a.xml"_s } << QStringList();
        // A Dependencies block outside SignedData still resolves against the root href.
        QTest::newRow("against the root href")
                << vexo("<v:Dependencies><v:Dependency>a.xml</v:Dependency></v:Dependencies>",
                           "href='http://127.0.0.1:8080/m/app.xml'")
                << QStringList{ u"http://127.0.0.1:8080/m/a.xml"_s } << QStringList();
        QTest::newRow("platform of Dependencies not consulted")
                << vexo("<v:Dependencies platform='win'><v:Dependency>a.xml</v:Dependency></v:Dependencies>")
                << QStringList{ u"https://127.0.0.1/store/app/a.xml"_s } << QStringList();
        // Nothing outside the signed element replaces or cancels the list it holds.
        const QByteArray signedList
                = "<v:SignedData><v:Dependencies><v:Dependency>a.xml</v:Dependency></v:Dependencies></v:SignedData>";
        // The SignedData list is used even when another Dependencies element sits outside it.
        QTest::newRow("the signed one wins over another")
                << vexo(signedList + "<v:Dependencies><v:Dependency>b.xml</v:Dependency></v:Dependencies>")
                << QStringList{ u"https://127.0.0.1/store/app/a.xml"_s } << QStringList();
        // An empty unsigned list placed earlier does not cancel the signed one either.
        QTest::newRow("the signed one wins over an empty one")
                << vexo("<v:Dependencies/>" + signedList) << QStringList{ u"https://127.0.0.1/store/app/a.xml"_s }
                << QStringList();
        QTest::newRow("the signed one wins over one of another namespace")
                << vexo(signedList + "<x:Dependencies xmlns:x='urn:elsewhere'/>")
                << QStringList{ u"https://127.0.0.1/store/app/a.xml"_s } << QStringList();
        // Two lists at the same level give none, whether inside SignedData or outside it.
        QTest::newRow("two inside SignedData give none")
                << vexo("<v:SignedData><v:Dependencies><v:Dependency>a.xml</v:Dependency></v:Dependencies>"
                        "<v:Dependencies/></v:SignedData>")
                << QStringList() << QStringList();
        QTest::newRow("two outside SignedData give none") << vexo(
                "<v:SignedData/><v:Dependencies><v:Dependency>a.xml</v:Dependency></v:Dependencies>"
                "<v:Dependencies/>") << QStringList() << QStringList();
        QTest::newRow("none") << vexo("<v:SignedData/>") << QStringList() << QStringList();
    }

    void dependencies()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, warnings);
        // Unlike resources(), the warnings are registered after construction, just before
        // dependencies() parses the optional attributes.
        const PVexoFile v = make(xml);
        for (const QString &w : warnings)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(w));
        QCOMPARE(describe(v->dependencies()), expected);
    }

    void actions_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("warnings");
        auto acts = [](const QByteArray &content) {
            return vexo("<v:SignedData><v:Actions>" + content + "</v:Actions></v:SignedData>");
        };
        // An empty ForwardArguments spans [0..2147483647], and an empty Argument gives an empty
        // literal. Arguments keep their document order.
        QTest::newRow("literal and forwarded arguments")
                << acts("<v:Action><v:Id>a</v:Id><v:Path> p </v:Path><v:Arguments><v:ForwardArguments/>"
                        "<v:Argument>x</v:Argument><v:ForwardArguments from='2' to='2'/><v:Argument/>"
                        "</v:Arguments></v:Action>")
                << QStringList{ u"a||shown| p |[0..2147483647],'x',[2..2],''|"_s } << QStringList();
        // An unparsable from falls back to 0. A to beyond the int range falls back to 2147483647,
        // and each logs its own warning.
        QTest::newRow("malformed range") << acts(
                "<v:Action><v:Arguments><v:ForwardArguments from='x' to='9999999999'/></v:Arguments>"
                "</v:Action>") << QStringList{ u"||shown||[0..2147483647]|"_s }
                                         << QStringList{ u"Invalid int value for element \"from\" \"x\""_s,
                                                u"Invalid int value for element \"to\" \"9999999999\""_s };
        // Only the exact local name Argument is accepted. Other names, including "argument" in
        // lower case, warn and are skipped.
        QTest::newRow("unknown argument elements skipped")
                << acts("<v:Action><v:Arguments><v:argument>lower</v:argument><v:Arg>short</v:Arg>"
                        "<v:Argument>kept</v:Argument></v:Arguments></v:Action>")
                << QStringList{ u"||shown||'kept'|"_s }
                << QStringList{ u"Unknown element: \"argument\""_s, u"Unknown element: \"Arg\""_s };
        // A wrapper element inside Arguments is reported and skipped, so the nested Argument is
        // not read.
        QTest::newRow("only direct children of Arguments")
                << acts("<v:Action><v:Arguments><g><v:Argument>nested</v:Argument></g><v:Argument>direct"
                        "</v:Argument></v:Arguments></v:Action>")
                << QStringList{ u"||shown||'direct'|"_s } << QStringList{ u"Unknown element: \"g\""_s };
        // A child limited to another platform is dropped before its name is checked, so the
        // mac-only v:Unknown produces no warning.
        QTest::newRow("arguments for other platforms skipped")
                << acts("<v:Action><v:Arguments><v:Argument platform='win'>w</v:Argument><v:Argument "
                        "platform='linux'>l</v:Argument><v:Unknown platform='mac'/></v:Arguments></v:Action>")
                << QStringList{ u"||shown||'l'|"_s } << QStringList();
        // Variables without a name or with an empty name are skipped silently, and an unknown
        // element warns. The later A=2 replaces A=1, the win-only C is dropped, and D keeps its
        // spaces.
        QTest::newRow("environment") << acts(
                "<v:Action><v:EnvironmentVariables><v:EnvironmentVariable name='A'>1</v:EnvironmentVariable>"
                "<v:EnvironmentVariable>no name</v:EnvironmentVariable><v:EnvironmentVariable name=''>"
                "empty name</v:EnvironmentVariable><v:Variable name='B'>x</v:Variable>"
                "<v:EnvironmentVariable name='A'>2</v:EnvironmentVariable><v:EnvironmentVariable "
                "name='C' platform='win'>w</v:EnvironmentVariable><v:EnvironmentVariable name='D'> d "
                "</v:EnvironmentVariable></v:EnvironmentVariables></v:Action>")
                                     << QStringList{ u"||shown|||A=2;D= d "_s }
                                     << QStringList{ u"Unknown element: \"Variable\""_s };
        // Hidden is set by the element's presence, so <v:Hidden>false</v:Hidden> still hides. Two
        // Hidden elements count as none.
        QTest::newRow("hidden") << acts(
                "<v:Action><v:Id>h</v:Id><v:Hidden>false</v:Hidden></v:Action><v:Action><v:Id>two</v:Id>"
                "<v:Hidden/><v:Hidden/></v:Action>")
                                << QStringList{ u"h||hidden|||"_s, u"two||shown|||"_s } << QStringList();
        // Action names follow the locale like the descriptor name. The second action has only
        // German, so its name is empty.
        QTest::newRow("names by language")
                << acts("<v:Action><v:Name xml:lang='en'>Run</v:Name><v:Name xml:lang='sk'>Spustiť</v:Name>"
                        "</v:Action><v:Action><v:Name xml:lang='de'>Start</v:Name></v:Action>")
                << QStringList{ u"|Spustiť|shown|||"_s, u"||shown|||"_s } << QStringList();
        // Repeated Id and Path give empty values, as repeated Information fields do.
        QTest::newRow("repeated Id and Path")
                << acts("<v:Action><v:Id>a</v:Id><v:Id>b</v:Id><v:Path>p</v:Path><v:Path>q</v:Path></v:Action>")
                << QStringList{ u"||shown|||"_s } << QStringList();
        QTest::newRow("actions for other platforms skipped")
                << acts("<v:Action platform='win'><v:Id>w</v:Id></v:Action><v:Action platform='linux-x86_64'>"
                        "<v:Id>l</v:Id></v:Action><v:Action platform='mac'><v:Id>m</v:Id></v:Action>")
                << QStringList{ u"l||shown|||"_s } << QStringList();
        // When every action is for another platform, the list is empty and isApplication() is
        // false.
        QTest::newRow("only actions for other platforms")
                << acts("<v:Action platform='win'><v:Id>w</v:Id></v:Action>") << QStringList() << QStringList();
        // Two Actions elements give no actions.
        QTest::newRow("two Actions give none")
                << vexo("<v:SignedData><v:Actions><v:Action/></v:Actions><v:Actions><v:Action/></v:Actions>"
                        "</v:SignedData>")
                << QStringList() << QStringList();
        // Only the direct action "a" is returned. The action nested inside the signature does not
        // appear.
        QTest::newRow("action inside a signature in Actions not read")
                << acts("<v:Action><v:Id>a</v:Id></v:Action>"
                           + signatureHolding("<v:Action><v:Id>evil</v:Id><v:Path>/bin/sh</v:Path></v:Action>"))
                << QStringList{ u"a||shown|||"_s } << QStringList();
        // Environment variables nested inside a signature within an Action are not read either.
        QTest::newRow("environment inside a signature in an Action not read") << acts("<v:Action><v:Id>a</v:Id>"
                + signatureHolding("<v:EnvironmentVariables><v:EnvironmentVariable name='LD_PRELOAD'>/tmp/x.so"
                                   "</v:EnvironmentVariable></v:EnvironmentVariables>")
                + "</v:Action>") << QStringList{ u"a||shown|||"_s } << QStringList();
        // CDATA is joined with the surrounding text and is not unescaped further, so "a&b" reaches
        // the argument as written.
        QTest::newRow("CDATA in an argument and the path")
                << acts("<v:Action><v:Path>bin/<![CDATA[app]]></v:Path><v:Arguments><v:Argument>--mode=<![CDATA[a&b]]>"
                        "</v:Argument></v:Arguments></v:Action>")
                << QStringList{ u"||shown|bin/app|'--mode=a&b'|"_s } << QStringList();
        // Actions outside SignedData are not read.
        QTest::newRow("Actions outside SignedData")
                << vexo("<v:SignedData/><v:Actions><v:Action><v:Id>a</v:Id></v:Action></v:Actions>") << QStringList()
                << QStringList();
    }

    void actions()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, warnings);
        const PVexoFile v = make(xml);
        // Registered once for actions()...
        for (const QString &w : warnings)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(w));
        QCOMPARE(describe(v->actions()), expected);
        // ...and again because isApplication() reads the actions anew and logs the same warnings a
        // second time.
        for (const QString &w : warnings)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(w));
        // Ties isApplication() to the same list: true exactly when at least one action was
        // returned.
        QCOMPARE(v->isApplication(), !expected.isEmpty());
    }

    void valueTypes()
    {
        // A string constructor makes a literal argument, and a two-int constructor makes a forward
        // range with an empty value.
        const VexoFile::Argument literal(u"v"_s);
        QVERIFY(!literal.isForwardArguments());
        QCOMPARE(literal.value(), u"v"_s);
        const VexoFile::Argument range(3, 7);
        QVERIFY(range.isForwardArguments());
        QVERIFY(range.value().isEmpty());
        QCOMPARE(range.from(), 3);
        QCOMPARE(range.to(), 7);

        // A default Action has empty text fields, is not hidden, and has no arguments or
        // variables.
        const VexoFile::Action empty;
        QVERIFY(empty.id().isEmpty() && empty.name().isEmpty() && empty.path().isEmpty());
        QVERIFY(!empty.hidden());
        QVERIFY(empty.arguments().isEmpty() && empty.enviromentVariables().isEmpty());
        VexoFile::Action action(u"i"_s, u"n"_s, true, u"p"_s, { literal, range }, { { u"K"_s, u"V"_s } });
        // Assignment into a default-constructed Action must carry over arguments and variables,
        // and the result must compare equal to the source.
        VexoFile::Action copy;
        copy = action;
        QCOMPARE(copy, action);
        QCOMPARE(copy.arguments(), (QList<VexoFile::Argument>{ literal, range }));
        QCOMPARE(copy.enviromentVariables().value(u"K"_s), u"V"_s);

        const VexoFile::Resource resource(QUrl(u"https://127.0.0.1/a.zip"_s), u"s"_s);
        QCOMPARE(resource.href(), QUrl(u"https://127.0.0.1/a.zip"_s));
        QCOMPARE(resource.sha256(), u"s"_s);
        // A Dependency keeps the href and optional flag it was given.
        const VexoFile::Dependency dependency(QUrl(u"https://127.0.0.1/d.xml"_s), true);
        QVERIFY(dependency.optional());
        QCOMPARE(dependency.href(), QUrl(u"https://127.0.0.1/d.xml"_s));
    }
};

KAVLO_TEST_MAIN(TestVexoFile)
#include "tst_vexofile.moc"
