/*
 * Exercises XmlDocument parsing, rejection, shape limits and file writing through its public API.
 * Parsing goes through XmlDocument::newInstance, whose Result carries either an owned document
 * pointer or an error message that the tests compare exactly or by prefix. Helper functions build
 * encoded and deeply nested or wide inputs. FileAccessWatch and a local TCP server show that no
 * file or URL named in a document is read during parsing. The writing tests parse a document,
 * write it to a temporary folder and parse it back.
 */
#include "descriptor/xml/xmldocument.h"
#include "descriptor/xml/xmlshapecheck.h"
#include "descriptor/xml/xmlstring.h"
#include "testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <memory>
#include <sys/inotify.h>
#include <unistd.h>
#include <xercesc/dom/DOM.hpp>

using namespace Qt::StringLiterals;

namespace {

// Takes ownership of the parsed document and returns null on failure, after logging the error
// trace for diagnosis.
std::unique_ptr<XmlDocument> parse(const QByteArray &bytes)
{
    Result<XmlDocument *> r = XmlDocument::newInstance(bytes);
    if (r.isError())
        qWarning().noquote() << r.trace();
    return std::unique_ptr<XmlDocument>(r.value);
}

// Reports whether a file is opened or read while it is watched.
class FileAccessWatch
{
public:
    // The inotify descriptor is non-blocking, so accessed() never waits; if either call fails,
    // isValid() is false.
    explicit FileAccessWatch(const QString &path)
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            m_wd = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    ~FileAccessWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isValid() const { return m_fd >= 0 && m_wd >= 0; }
    // Each call drains the pending events, so a later call only sees accesses made after it; with
    // no events the non-blocking read returns -1 and this gives false.
    bool accessed() const
    {
        char buffer[4096];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        return n > 0;
    }

private:
    int m_fd = -1;
    int m_wd = -1;
};

// Each lolN is ten copies of lol(N-1), so lol9 expands to 10^9 copies of "lol", about 3 GB from
// under 1 KB of input.
const QByteArray BILLION_LAUGHS = R"(<?xml version="1.0"?>
<!DOCTYPE lolz [
 <!ENTITY lol "lol">
 <!ENTITY lol1 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
 <!ENTITY lol2 "&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;">
 <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
 <!ENTITY lol4 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">
 <!ENTITY lol5 "&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;">
 <!ENTITY lol6 "&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;">
 <!ENTITY lol7 "&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;">
 <!ENTITY lol8 "&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;">
 <!ENTITY lol9 "&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;">
]>
<lolz>&lol9;</lolz>
)";

// `depth` nested elements "a", with `inner` in the innermost one.
QByteArray nested(int depth, const QByteArray &inner = QByteArray())
{
    // For example, nested(2, "t") gives "<a><a>t</a></a>".
    return QByteArray("<a>").repeated(depth) + inner + QByteArray("</a>").repeated(depth);
}

// One element with `count` attributes made by `attribute` (given the number) and the namespace declarations they
// need.
QByteArray wide(int count, const std::function<QByteArray(int)> &attribute)
{
    // For example, wide(2, f) gives "<a f(0) f(1)/>".
    QByteArray xml("<a");
    for (int i = 0; i < count; ++i)
        xml += ' ' + attribute(i);
    return xml + "/>";
}

// Prefixes the little-endian byte-order mark and adds a zero byte after each byte, which encodes
// only ASCII input correctly: "<a>" becomes 8 bytes.
QByteArray utf16le(const QByteArray &latin1)
{
    QByteArray out("\xff\xfe", 2);
    for (char c : latin1)
        out.append(c).append('\0');
    return out;
}

} // namespace

class TestXmlDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(XmlDocument::init().isSuccess()); }

    void parses_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("rootName");
        QTest::addColumn<QString>("text");
        QTest::newRow("utf-8 without declaration")
                << QByteArray("<a>\xc5\xbe\x6c\x74\xc3\xbd</a>") << u"a"_s << u"žltý"_s;
        QTest::newRow("latin-1 declared")
                << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xe1</a>") << u"a"_s << u"á"_s;
        QByteArray utf16("\xff\xfe", 2);
        for (QChar c : u"<b>ok</b>"_s)
            utf16.append(char(c.unicode())).append('\0');
        QTest::newRow("utf-16 with byte-order mark") << utf16 << u"b"_s << u"ok"_s;
        // Expects the local name without its prefix, and &lt;, &amp; and &#65; resolved into the
        // text.
        QTest::newRow("namespaced root and predefined entities")
                << QByteArray("<v:Vexo xmlns:v=\"urn:v\">&lt;&amp;&#65;</v:Vexo>") << u"Vexo"_s << u"<&A"_s;
    }

    void parses()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, rootName);
        QFETCH(QString, text);
        auto doc = parse(bytes);
        QVERIFY(doc);
        QCOMPARE(doc->docElement().getLocalName(), rootName);
        QCOMPARE(doc->docElement().getTextValue(), text);
    }

    void rejects_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // An empty message skips the exact-text check, leaving only the checks common to all rows.
        QTest::newRow("mismatched tag") << QByteArray("<a><b></a>") << u"expected end of tag 'b'"_s;
        QTest::newRow("truncated") << QByteArray("<a><b>") << QString();
        QTest::newRow("text only") << QByteArray("not xml") << QString();
        QTest::newRow("two roots") << QByteArray("<a/><b/>") << QString();
        QTest::newRow("undefined entity") << QByteArray("<a>&nope;</a>") << QString();
        // The length is given explicitly because the data starts with a zero byte.
        QTest::newRow("binary") << QByteArray("\x00\x01\x02\xff<a/>", 8) << QString();
        // The parser reports this as a recoverable error; it must fail all the same.
        QTest::newRow("undeclared prefix") << QByteArray("<a xmlns:q=\"urn:q\"><p:b/></a>")
                                           << u"prefix 'p' can not be resolved to namespace URI"_s;
        QTest::newRow("undeclared attribute prefix") << QByteArray("<a p:x=\"1\"/>") << QString();
    }

    void rejects()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const Result<XmlDocument *> r = XmlDocument::newInstance(bytes);
        QVERIFY(r.isError());
        QCOMPARE(r.value, nullptr);
        // Each rejection surfaces as a SAXParseException message with the "(line:column, publicId,
        // systemId)" suffix.
        QVERIFY2(r.devMessage().startsWith(u"SAXParseException: "_s), qPrintable(r.devMessage()));
        // Parsed from memory: both identifiers are empty.
        QVERIFY2(r.devMessage().endsWith(u", , )"_s), qPrintable(r.devMessage()));
        // Every input here is a single line, so an expected message is followed by " (1:".
        if (!message.isEmpty())
            QVERIFY2(r.devMessage().startsWith(u"SAXParseException: "_s + message + u" (1:"_s),
                    qPrintable(r.devMessage()));
        QVERIFY(r.loc().file().isEmpty());
        QVERIFY(r.findUserMessage().isEmpty());
    }

    // Both end at once: a document cannot declare entities, and expansion is bounded besides.
    void expansionBombsFail_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("billion laughs") << BILLION_LAUGHS;
        // If expanded, 20,000 references to a 200,000-byte entity would give 4×10^9 bytes.
        const QByteArray big(200000, 'x');
        QTest::newRow("quadratic blow-up")
                << "<!DOCTYPE a [<!ENTITY b \"" + big + "\">]><a>" + QByteArray("&b;").repeated(20000) + "</a>";
    }

    void expansionBombsFail()
    {
        QFETCH(QByteArray, bytes);
        const Result<XmlDocument *> r = XmlDocument::newInstance(bytes);
        QVERIFY(r.isError());
        QVERIFY2(r.devMessage().startsWith(u"SAXParseException: "_s), qPrintable(r.devMessage()));
    }

    // Builds 9 forms × 3 targets = 27 rows; "parses" is true where the parser ignores the
    // reference and false where it refuses the document.
    void nothingOutsideTheBytesIsRead_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("parses");
        const QList<std::pair<const char *, QString>> targets
                = { { "local path", u"%FILE%"_s }, { "file URL", u"file://%FILE%"_s }, { "http URL", u"%URL%"_s } };
        const QList<std::tuple<const char *, QString, bool>> forms = {
            { "DOCTYPE SYSTEM", u"<!DOCTYPE a SYSTEM \"%T\"><a>x</a>"_s, true },
            { "DOCTYPE PUBLIC", u"<!DOCTYPE a PUBLIC \"-//K//X//EN\" \"%T\"><a>x</a>"_s, true },
            { "external entity", u"<!DOCTYPE a [<!ENTITY e SYSTEM \"%T\">]><a>&e;</a>"_s, false },
            { "unused external entity", u"<!DOCTYPE a [<!ENTITY e SYSTEM \"%T\">]><a>x</a>"_s, false },
            { "parameter entity", u"<!DOCTYPE a [<!ENTITY % p SYSTEM \"%T\"> %p;]><a>x</a>"_s, false },
            { "DOCTYPE with subset", u"<!DOCTYPE a SYSTEM \"%T\" [<!ELEMENT a ANY>]><a>x</a>"_s, false },
            { "schema location",
                    u"<a xmlns=\"urn:k\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                    "xsi:schemaLocation=\"urn:k %T\">x</a>"_s,
                    true },
            { "no-namespace schema location",
                    u"<a xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                    "xsi:noNamespaceSchemaLocation=\"%T\">x</a>"_s,
                    true },
            { "XInclude",
                    u"<a xmlns:xi=\"http://www.w3.org/2001/XInclude\">x<xi:include href=\"%T\" parse=\"text\"/></a>"_s,
                    true },
        };
        for (const auto &[formName, form, parses] : forms) {
            for (const auto &[targetName, target] : targets) {
                // The copy is needed because QString::replace changes the string in place and must
                // not alter the shared form.
                QString pattern = form;
                QTest::addRow("%s, %s", formName, targetName) << pattern.replace(u"%T"_s, target) << parses;
            }
        }
    }

    void nothingOutsideTheBytesIsRead()
    {
        QFETCH(QString, pattern);
        QFETCH(bool, parses);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"secret.dtd"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("SECRET-MARKER");
        file.close();
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString url = u"http://127.0.0.1:%1/secret.dtd"_s.arg(server.serverPort());
        // The real path and port exist only at run time, so these placeholders are filled here
        // rather than in the data function.
        const QByteArray bytes = QString(pattern).replace(u"%FILE%"_s, path).replace(u"%URL%"_s, url).toUtf8();

        // The watch starts only after the file is written, so that the write is not reported as an
        // access.
        FileAccessWatch watch(path);
        QVERIFY(watch.isValid());
        const Result<XmlDocument *> r = XmlDocument::newInstance(bytes);
        std::unique_ptr<XmlDocument> doc(r.value);

        QCOMPARE(r.isSuccess(), parses);
        if (doc) {
            // For XInclude, the text stays "x" because the include element is not expanded.
            QCOMPARE(doc->docElement().getTextValue(), u"x"_s);
        } else {
            QVERIFY2(r.devMessage().startsWith(u"SAXParseException: "_s), qPrintable(r.devMessage()));
            // The error message must not carry the file's content.
            QVERIFY(!r.devMessage().contains(u"SECRET-MARKER"_s));
        }
        QVERIFY(!watch.accessed());
        QVERIFY(!server.hasPendingConnections());
        // Waits 200 ms so that a late connection attempt from the parser would also be caught.
        QVERIFY(!server.waitForNewConnection(200));

        // The watchers would have seen an access.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("SECRET-MARKER"));
        // The read above must register, which proves the earlier negative check could have failed.
        QVERIFY(watch.accessed());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
        // A real connection must register, which proves the same for the server check.
        QVERIFY(server.waitForNewConnection(30000));
    }

    // Depth and width beyond the limits are refused before the parser builds anything: the parser is quadratic in
    // both, and the tree's readers recurse.
    void refusesDeepOrWideShapes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message"); // empty: parses

        // Each limit gets a row exactly at it, which must parse, and a row one past it, which must
        // fail with the matching message.
        const int depth = XmlShapeCheck::MaxElementDepth;
        const int attributes = XmlShapeCheck::MaxAttributesPerElement;
        const int declarations = XmlShapeCheck::MaxNamespaceDeclarationsPerElement;
        const QString tooDeep = u"The document nests elements deeper than %1 levels"_s.arg(depth);
        const QString tooManyAttributes = u"An element of the document has more than %1 attributes"_s.arg(attributes);
        const QString tooManyDeclarations
                = u"An element of the document declares more than %1 namespaces"_s.arg(declarations);
        const auto plainAttribute = [](int i) { return "x" + QByteArray::number(i) + "=\"v\""; };
        const auto declaration
                = [](int i) { return "xmlns:p" + QByteArray::number(i) + "=\"urn:" + QByteArray::number(i) + "\""; };

        QTest::newRow("at the depth limit") << nested(depth) << QString();
        QTest::newRow("one level deeper") << nested(depth + 1) << tooDeep;
        // A namespace declaration every 64 levels keeps the parser itself fast down to the stack's end.
        QByteArray redeclared;
        // i % 64 == 0 holds for 2,188 of the 140,000 values. The document is never closed, yet the
        // expected result is the depth message and not a SAX error.
        for (int i = 0; i < 140000; ++i)
            redeclared += i % 64 == 0 ? "<a xmlns=\"urn:" + QByteArray::number(i) + "\">" : QByteArray("<a>");
        QTest::newRow("140,000 levels, unclosed") << redeclared << tooDeep;
        // Self-closing elements, including one with "/>" inside an attribute value, never raise
        // the depth; 5,000 pairs stay at depth 2.
        QTest::newRow("empty elements do not nest")
                << "<r>" + QByteArray("<a/><b x='/>'/>").repeated(5000) + "</r>" << QString();
        // The 600 "<a>" strings inside comments, CDATA and a processing instruction must not count
        // as open elements.
        QTest::newRow("markup in comments, CDATA and values is no element")
                << "<r a='>' b=\"/>\"><!--" + QByteArray("<a>").repeated(200) + "--><![CDATA["
                        + QByteArray("<a>").repeated(200) + "]]><?pi " + QByteArray("<a>").repeated(200) + "?></r>"
                << QString();
        // UTF-16 input is measured by the same limits.
        QTest::newRow("utf-16, one level deeper") << utf16le(nested(depth + 1)) << tooDeep;

        QTest::newRow("at the attribute limit") << wide(attributes, plainAttribute) << QString();
        QTest::newRow("one attribute more") << wide(attributes + 1, plainAttribute) << tooManyAttributes;
        QTest::newRow("at the declaration limit") << wide(declarations, declaration) << QString();
        QTest::newRow("one declaration more") << wide(declarations + 1, declaration) << tooManyDeclarations;
        // Each prefix is declared and then used once on the same element; the expected message is
        // the declaration one.
        QTest::newRow("30,000 declarations and prefixed attributes") << wide(30000, [](int i) {
            const QByteArray n = QByteArray::number(i);
            return "xmlns:p" + n + "=\"urn:" + n + "\" p" + n + ":x=\"v\"";
        }) << tooManyDeclarations;
        QTest::newRow("utf-16, one attribute more")
                << utf16le(wide(attributes + 1, plainAttribute)) << tooManyAttributes;

        // The byte pass reads only encodings whose markup is ASCII; the parser would read these differently.
        QTest::newRow("declared EBCDIC") << QByteArray("<?xml version=\"1.0\" encoding=\"IBM037\"?><a/>")
                                         << u"Documents in the encoding \"IBM037\" are not read"_s;
        // This is recognised from its leading bytes alone, without a declaration.
        QTest::newRow("EBCDIC by its first bytes")
                << QByteArray("\x4c\x6f\xa7\x94\x93\x40", 6) << u"Documents in EBCDIC are not read"_s;
        // windows-1250 keeps ASCII markup, so the document is checked normally and, being at the
        // depth limit, parses.
        QTest::newRow("declared windows-1250")
                << "<?xml version='1.0' encoding='windows-1250'?>" + nested(depth) << QString();
    }

    void refusesDeepOrWideShapes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const Result<XmlDocument *> r = XmlDocument::newInstance(bytes);
        // Owning the pointer frees any document parsed by a success row.
        const std::unique_ptr<XmlDocument> owned(r.value);
        if (message.isEmpty()) {
            QVERIFY2(r.isSuccess(), qPrintable(r.trace()));
            return;
        }
        QVERIFY(r.isError());
        QCOMPARE(r.value, nullptr);
        QCOMPARE(r.devMessage(), message);
    }

    // An internal subset is refused by the parser; a quote inside its comment must not hide the body from the
    // byte pass either.
    void internalSubsetHidesNothing()
    {
        // With 200,000 levels, far past the depth limit, the document must fail whether the subset
        // or the depth refuses it.
        const QByteArray bytes = "<!DOCTYPE a [ <!-- ' --> <!ELEMENT a ANY> ]>" + nested(200000);
        const Result<XmlDocument *> r = XmlDocument::newInstance(bytes);
        const std::unique_ptr<XmlDocument> owned(r.value);
        QVERIFY(r.isError());
    }

    // Empty bytes give a document with no root; the first createOrGetDocElement creates one, and
    // later calls return it while ignoring the new namespace and name.
    void emptyBytesGiveEmptyDocument()
    {
        auto doc = parse(QByteArray());
        QVERIFY(doc);
        QVERIFY(doc->docElement().isNull());
        const QString ns = u"http://orvena.sk/commons/configuration/network/v1.0"_s;
        XmlElement root = doc->createOrGetDocElement(ns, u"NetworkSettings"_s);
        QVERIFY(root.isNotNull());
        QCOMPARE(root.getLocalName(), u"NetworkSettings"_s);
        QCOMPARE(kavlo::xml::toQString(root.raw()->getNamespaceURI()), ns);
        XmlElement again = doc->createOrGetDocElement(u"urn:other"_s, u"Other"_s);
        QCOMPARE(again.raw(), root.raw());
        QCOMPARE(doc->docElement().raw(), root.raw());
    }

    void documentWideLookups()
    {
        auto doc = parse("<r xmlns=\"urn:a\" xmlns:b=\"urn:b\"><x><One>1<!--c-->2</One><Two>t1</Two></x>"
                         "<y><Two>t2</Two><b:One>other</b:One></y></r>");
        QVERIFY(doc);
        // The lookup returns an element only when exactly one matches; b:One is in another
        // namespace, so this One is unique. Its text content joins the text on both sides of the
        // comment into "12".
        xercesc::DOMNode *one = doc->findElementByTagnameNS(u"urn:a"_s, u"One"_s);
        QVERIFY(one);
        QCOMPARE(kavlo::xml::toQString(one->getTextContent()), u"12"_s);
        // Twice anywhere in the document, even in different subtrees: none.
        QCOMPARE(doc->findElementByTagnameNS(u"urn:a"_s, u"Two"_s), nullptr);
        QCOMPARE(doc->findElementByTagnameNS(u"urn:a"_s, u"Three"_s), nullptr);
        // Unlike findElementByTagnameNS, getTextValue returns the first match even when the name
        // occurs twice, and a null QString when there is none.
        QCOMPARE(doc->getTextValue(u"urn:a"_s, u"Two"_s), u"t1"_s);
        QCOMPARE(doc->getTextValue(u"urn:b"_s, u"One"_s), u"other"_s);
        QVERIFY(doc->getTextValue(u"urn:a"_s, u"Three"_s).isNull());
    }

    void writesIndentedWithDeclaration()
    {
        auto doc = parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?><v:Vexo xmlns:v=\"urn:v\" href=\"http://h/\">"
                         "<v:SignedData><v:Id>sk.orvena.test</v:Id><v:Name>\xc5\xbd</v:Name></v:SignedData></v:Vexo>");
        QVERIFY(doc);
        QTemporaryDir dir;
        // A name outside ASCII reaches the file system unchanged.
        const QString path = dir.filePath(u"popisovač.xml"_s);
        const Result<> r = doc->writeToFile(path);
        QVERIFY2(r.isSuccess(), qPrintable(r.trace()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QVERIFY2(written.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\""), written.constData());
        // The writer indents by two spaces per level and puts each element on its own line.
        QVERIFY2(written.contains("\n  <v:SignedData>\n    <v:Id>sk.orvena.test</v:Id>"), written.constData());

        auto back = parse(written);
        QVERIFY(back);
        QCOMPARE(back->docElement().getAttributeValue(u"href"_s), u"http://h/"_s);
        // The path is given as local names, without the v: prefix.
        QCOMPARE(back->docElement().getElementByPath({ u"Name"_s }).getTextValue(), u"Ž"_s);

        // Writing again replaces the file.
        back->docElement().getElementByPath({ u"Id"_s }).setTextValue(u"second"_s);
        QVERIFY(back->writeToFile(path).isSuccess());
        // The file is closed and reopened so that readAll starts from the start of the rewritten
        // file.
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        auto third = parse(file.readAll());
        QVERIFY(third);
        QCOMPARE(third->docElement().getElementByPath({ u"Id"_s }).getTextValue(), u"second"_s);
    }

    void writesEmptyCreatedDocument()
    {
        auto doc = parse(QByteArray());
        QVERIFY(doc);
        // The child is created with no namespace, so the writer must undeclare the root's default
        // namespace on it, as the xmlns="" check below expects.
        doc->createOrGetDocElement(u"urn:n"_s, u"NetworkSettings"_s).appendChildElement(u"Proxy"_s, u"x"_s, {});
        QTemporaryDir dir;
        const QString path = dir.filePath(u"network.xml"_s);
        QVERIFY(doc->writeToFile(path).isSuccess());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QVERIFY2(written.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\""), written.constData());
        QVERIFY2(written.contains("<NetworkSettings xmlns=\"urn:n\">\n"), written.constData());
        QVERIFY2(written.contains("\n  <Proxy xmlns=\"\">x</Proxy>\n"), written.constData());
    }

    void writeFailures_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing folder") << u"%DIR%/missing/out.xml"_s << u"XMLException: unable to open file"_s;
        // A directory path cannot be opened for writing; only the exception prefix is checked.
        QTest::newRow("folder where the file should be") << u"%DIR%"_s << u"XMLException: "_s;
        // A small document sits in a buffer until the file is closed: that last flush fails here.
        QTest::newRow("full device") << u"/dev/full"_s << u"XMLException: "_s;
    }

    void writeFailures()
    {
        QFETCH(QString, target);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // The temporary folder's path is known only at run time, so %DIR% is filled in here.
        target.replace(u"%DIR%"_s, dir.path());
        auto doc = parse("<a><b>small</b></a>");
        QVERIFY(doc);
        const Result<> r = doc->writeToFile(target);
        QVERIFY(r.isError());
        QVERIFY2(r.devMessage().startsWith(message), qPrintable(r.devMessage()));
    }

    // A size limit stops the writer as soon as the file would pass it; at the limit the whole document is written.
    void writeStopsAtTheLimit()
    {
        auto doc = parse("<a>" + QByteArray("<b>small</b>").repeated(1000) + "</a>");
        QVERIFY(doc);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out.xml"_s);
        QVERIFY(doc->writeToFile(path).isSuccess());
        const qint64 size = QFileInfo(path).size();

        // With a limit one byte below the full size, the write must fail with this exact message
        // and leave a file shorter than the full document.
        const Result<> over = doc->writeToFile(path, size - 1);
        QVERIFY(over.isError());
        QCOMPARE(over.devMessage(),
                u"The document written to \"%1\" exceeds the limit of %2 bytes"_s.arg(path).arg(size - 1));
        QVERIFY(QFileInfo(path).size() < size);

        // A limit equal to the full size lets the whole document be written.
        QVERIFY(doc->writeToFile(path, size).isSuccess());
        QCOMPARE(QFileInfo(path).size(), size);
    }

    // An element name the document's encoding cannot carry stops the serialiser half-way.
    void incompleteSerialisationFails()
    {
        auto doc = parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>");
        QVERIFY(doc);
        // "č" has no ISO-8859-1 encoding, while the document declares that encoding for its
        // output.
        doc->docElement().appendChildElement(u"č"_s, u"x"_s, {});
        QTemporaryDir dir;
        const Result<> r = doc->writeToFile(dir.filePath(u"out.xml"_s));
        QVERIFY(r.isError());
        QVERIFY2(r.devMessage().startsWith(u"DOM serializer could not write the document"_s),
                qPrintable(r.devMessage()));
    }
};

KAVLO_TEST_MAIN(TestXmlDocument)
#include "tst_xmldocument.moc"
