/*
 * Exercises the XmlElement wrapper over a parsed Xerces DOM: path lookups with platform filtering
 * and XML-Signature exclusion, locale choice among sibling candidates, text, integer and attribute
 * reads, child listing, and building or removing elements. Each data-driven slot pairs a _data
 * table of small XML fixtures with a slot that parses the fixture through the local parse helper,
 * takes the document element and compares what it reads. XmlDocument::init must succeed in
 * initTestCase before any fixture is parsed. Most slots also check that a default-constructed,
 * null XmlElement gives an empty, null or default result instead of failing. Any unannounced
 * warning fails a test, so each expected warning is announced with ignoreMessage before the call
 * that logs it.
 */
#include "descriptor/xml/xmldocument.h"
#include "descriptor/xml/xmlelement.h"
#include "descriptor/xml/xmlstring.h"
#include "testsupport.h"

#include <QRegularExpression>
#include <memory>
#include <xercesc/dom/DOM.hpp>

using namespace Qt::StringLiterals;

namespace {

// Parses a fixture or aborts the whole run with the parse trace, so a broken fixture can never
// pass as an empty result.
std::unique_ptr<XmlDocument> parse(const QByteArray &bytes)
{
    Result<XmlDocument *> r = XmlDocument::newInstance(bytes);
    if (r.isError())
        qFatal("fixture does not parse: %s", qPrintable(r.trace()));
    // The Result's raw pointer is taken over here, so the document is freed when the caller's
    // unique_ptr goes out of scope.
    return std::unique_ptr<XmlDocument>(r.value);
}

// Collects the text of each element in list order, so a whole lookup result can be compared with
// one QStringList.
QStringList texts(const QList<XmlElement> &elements)
{
    QStringList result;
    for (const XmlElement &e : elements)
        result.append(e.getTextValue());
    return result;
}

} // namespace

class TestXmlElement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Initialises the XML library once; every later parse in this class relies on it.
    void initTestCase() { QVERIFY(XmlDocument::init().isSuccess()); }
    // Every expected warning is announced with ignoreMessage; any other fails the test.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    // Rows give the fixture, the path of local names, and the texts getElementsByPath must return;
    // a row expecting exactly one text also expects getElementByPath to find that element.
    void pathLookup_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QStringList>("expected");
        const QStringList ab{ u"A"_s, u"B"_s };
        // Each step may sit at any depth below the previous match: A is found under X/Y, and B
        // under Z inside A.
        QTest::newRow("steps skip levels")
                << QByteArray("<r><X><Y><A><Z><B>b</B></Z></A></Y></X></r>") << ab << QStringList{ u"b"_s };
        // Steps match local names in any namespace: o:A in urn:o and B in the default namespace
        // urn:v both match.
        QTest::newRow("any namespace") << QByteArray("<r xmlns='urn:v' xmlns:o='urn:o'><o:A><B>b</B></o:A></r>") << ab
                                       << QStringList{ u"b"_s };
        QTest::newRow("three steps deep") << QByteArray("<r><a><A><b><B><c><d><C>c</C></d></c></B></b></A></a></r>")
                                          << QStringList{ u"A"_s, u"B"_s, u"C"_s } << QStringList{ u"c"_s };
        // In a step before the last, an A whose platform attribute names another system is
        // dropped, leaving the untagged A as the only candidate.
        QTest::newRow("other platform skipped in a step")
                << QByteArray("<r><A platform='win'><B>w</B></A><A><B>n</B></A></r>") << ab << QStringList{ u"n"_s };
        // The expected result assumes a Linux host on x86_64: linux-x86_64 is valid there and mac
        // is not, so only the second A is followed.
        QTest::newRow("this platform named in a step")
                << QByteArray("<r><A platform='mac'><B>m</B></A><A platform='linux-x86_64'><B>l</B></A></r>") << ab
                << QStringList{ u"l"_s };
        // A step before the last needs exactly one platform-valid match; two valid As make the
        // whole lookup empty instead of picking one.
        QTest::newRow("two valid in a step")
                << QByteArray("<r><A><B>1</B></A><A><B>2</B></A></r>") << ab << QStringList();
        // An A nested inside another A also counts as a second valid match for the same step, so
        // the lookup fails.
        QTest::newRow("nested valid in a step") << QByteArray("<r><A><A><B>1</B></A></A></r>") << ab << QStringList();
        // With no platform-valid A, the first step has no match and nothing is returned.
        QTest::newRow("none valid in a step")
                << QByteArray("<r><A platform='win'><B>1</B></A></r>") << ab << QStringList();
        // The last step returns every match at any depth, in document order, without the platform
        // filter: w and m come back although their platforms name other systems.
        QTest::newRow("last step unfiltered")
                << QByteArray("<r><A><B platform='win'>w</B><x><B platform='mac'>m</B></x><B>n</B></A></r>") << ab
                << QStringList{ u"w"_s, u"m"_s, u"n"_s };
        // Matching starts below the element the lookup is called on, so the root A is never taken
        // for the first step.
        QTest::newRow("root never matches") << QByteArray("<A><B>b</B></A>") << ab << QStringList();
        QTest::newRow("single step from root")
                << QByteArray("<A><B>b</B></A>") << QStringList{ u"B"_s } << QStringList{ u"b"_s };
        // A step with no match ends the lookup with an empty list.
        QTest::newRow("missing step") << QByteArray("<r><A><B>b</B></A></r>") << QStringList{ u"A"_s, u"Z"_s }
                                      << QStringList();
        // Lowercase a does not match step A.
        QTest::newRow("local names are case-sensitive") << QByteArray("<r><a><B>b</B></a></r>") << ab << QStringList();
        // An empty path returns nothing rather than the element itself.
        QTest::newRow("empty path") << QByteArray("<r><A/></r>") << QStringList() << QStringList();

        // Nothing inside an XML-Signature element was signed: lookups neither match nor enter one.
        const QByteArray ds = "xmlns:ds='http://www.w3.org/2000/09/xmldsig#'";
        // The B inside ds:Object is not returned; only the B outside the signature is.
        QTest::newRow("last step not found inside a signature")
                << "<r " + ds + "><A><B>n</B><ds:Signature><ds:Object><B>x</B></ds:Object></ds:Signature></A></r>" << ab
                << QStringList{ u"n"_s };
        // Even an element of a namespace other than the signature's is skipped while it lies
        // inside a signature.
        QTest::newRow("other namespace inside a signature") << "<r " + ds
                        + " xmlns:v='urn:v'><A><ds:Signature><ds:Object><v:B>x</v:B></ds:Object></ds:Signature>"
                          "<B>n</B></A></r>" << ab << QStringList{ u"n"_s };
        // The A inside the signature is not counted as a second match for step A, so the lookup
        // still finds exactly one and returns n.
        QTest::newRow("step not doubled by a copy inside a signature") << "<r " + ds
                        + "><A><B>n</B></A><ds:Signature><ds:Object><A><B>x</B></A></ds:Object></ds:Signature></r>"
                                                                       << ab << QStringList{ u"n"_s };
        // When the only A lies inside a signature, the first step has no match.
        QTest::newRow("step found only inside a signature")
                << "<r " + ds + "><ds:Signature><ds:Object><A><B>x</B></A></ds:Object></ds:Signature></r>" << ab
                << QStringList();
        // ds:B has local name B but is in the signature namespace, so it is not a match.
        QTest::newRow("signature elements themselves never match")
                << "<r " + ds + "><A><ds:B>x</ds:B><B>n</B></A></r>" << ab << QStringList{ u"n"_s };
        // An unprefixed Signature with no signature namespace bound is ordinary content and is
        // searched.
        QTest::newRow("a signature of another namespace is content")
                << QByteArray("<r><A><Signature><B>s</B></Signature></A></r>") << ab << QStringList{ u"s"_s };
    }

    // Checks both lookup forms on the same row: the list form, and the single form, which must be
    // non-null exactly when one text is expected.
    void pathLookup()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, path);
        QFETCH(QStringList, expected);
        // doc must outlive root and every element read from it, since these are handles into its
        // DOM, as raw() shows.
        auto doc = parse(xml);
        const XmlElement root = doc->docElement();
        QCOMPARE(texts(root.getElementsByPath(path)), expected);
        const XmlElement single = root.getElementByPath(path);
        QCOMPARE(single.isNotNull(), expected.size() == 1);
        if (single.isNotNull())
            QCOMPARE(single.getTextValue(), expected.first());
        // A null element returns an empty list whatever the path.
        QVERIFY(XmlElement().getElementsByPath(path).isEmpty());
    }

    // getFilteredSingleElement takes a raw DOM node list, keeps the platform-valid entries and
    // returns one only when exactly one remains.
    void filteredSingleElement()
    {
        auto doc = parse("<r><A platform='win'/><A id='one'/><B/><B/><C platform='mac'/></r>");
        const XmlElement root = doc->docElement();
        // Lists every descendant element with the given local name in any namespace, straight from
        // the Xerces DOM, with no filtering.
        auto list = [&](const char16_t *name) { return root.raw()->getElementsByTagNameNS(u"*", name); };
        // Of the two As only the one without a platform attribute is valid, so that one, with id
        // one, is returned.
        QCOMPARE(root.getFilteredSingleElement(list(u"A")).getAttributeValue(u"id"_s), u"one"_s);
        // Two valid Bs are ambiguous, so the result is null.
        QVERIFY(root.getFilteredSingleElement(list(u"B")).isNull());
        // The only C names another platform, leaving no candidate.
        QVERIFY(root.getFilteredSingleElement(list(u"C")).isNull());
        // An empty node list gives null.
        QVERIFY(root.getFilteredSingleElement(list(u"D")).isNull());
    }

    // Rows give a platform attribute and whether the test host, expected to be Linux on x86_64, is
    // valid for it.
    void platformAttribute_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("valid");
        QTest::newRow("absent") << QByteArray("<a/>") << true;
        // An empty attribute is treated like an absent one.
        QTest::newRow("empty") << QByteArray("<a platform=''/>") << true;
        QTest::newRow("this system") << QByteArray("<a platform='linux'/>") << true;
        QTest::newRow("this system and processor") << QByteArray("<a platform='linux-x86_64'/>") << true;
        // Entries are comma-separated and the spaces around them are ignored, so the list matches
        // through its linux entry.
        QTest::newRow("in a list") << QByteArray("<a platform='win, mac ,linux'/>") << true;
        QTest::newRow("any") << QByteArray("<a platform='any'/>") << true;
        QTest::newRow("other system") << QByteArray("<a platform='win'/>") << false;
        // linux-x86 names this system with another processor, so the processor part is compared as
        // well.
        QTest::newRow("other processor") << QByteArray("<a platform='linux-x86'/>") << false;
        // Only the platform attribute in no namespace filters; o:platform is ignored.
        QTest::newRow("namespaced attribute is not the filter")
                << QByteArray("<a xmlns:o='urn:o' o:platform='win'/>") << true;
    }

    void platformAttribute()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, valid);
        auto doc = parse(xml);
        QCOMPARE(doc->docElement().isValidForPlatform(), valid);
        // A null element is not valid for the platform.
        QVERIFY(!XmlElement().isValidForPlatform());
    }

    // Rows give candidates N tagged with xml:lang, a locale, and the text of the element expected
    // to be chosen, null when none fits.
    void localeChoice_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        const QByteArray four = "<r><N xml:lang='de'>de</N><N xml:lang='en-GB'>en-GB</N><N xml:lang='en'>en</N>"
                                "<N>untagged</N></r>";
        // The bare en tag stands for the language's default country, so it matches en_US exactly,
        // while en_CA below has no such match and falls back to the first en candidate, en-GB.
        QTest::newRow("language and country, through the default country") << four << u"en_US"_s << u"en"_s;
        QTest::newRow("language and country, exact") << four << u"en_GB"_s << u"en-GB"_s;
        QTest::newRow("language only, first in order") << four << u"en_CA"_s << u"en-GB"_s;
        // No candidate shares the French language, so the untagged element is the fallback.
        QTest::newRow("untagged") << four << u"fr_FR"_s << u"untagged"_s;
        // de_AT has no exact tag and falls back to the language-only de.
        QTest::newRow("German") << four << u"de_AT"_s << u"de"_s;
        // A tag written with an underscore is matched like a hyphenated one.
        QTest::newRow("underscore tag") << QByteArray("<r><N>u</N><N xml:lang='sk_SK'>sk</N></r>") << u"sk_SK"_s
                                        << u"sk"_s;
        // An empty xml:lang counts as untagged, so it is the fallback for sk_SK.
        QTest::newRow("empty tag counts as untagged")
                << QByteArray("<r><N xml:lang='de'>de</N><N xml:lang=''>e</N></r>") << u"sk_SK"_s << u"e"_s;
        // With no language match and no untagged candidate, a null element is returned.
        QTest::newRow("no fit") << QByteArray("<r><N xml:lang='de'>de</N></r>") << u"sk_SK"_s << QString();
        QTest::newRow("no candidates") << QByteArray("<r/>") << u"sk_SK"_s << QString();
        // A lang attribute in no namespace is not xml:lang, so that element counts as untagged and
        // is the fallback.
        QTest::newRow("lang in no namespace is not xml:lang")
                << QByteArray("<r><N lang='sk'>plain</N><N xml:lang='de'>de</N></r>") << u"sk_SK"_s << u"plain"_s;
    }

    // Chooses among the N children both through the static getElementForLocale and through
    // getElementByPathAndLocale; both must pick the same DOM node.
    void localeChoice()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        auto doc = parse(xml);
        const QList<XmlElement> candidates = doc->docElement().getElementsByPath({ u"N"_s });
        const XmlElement chosen = XmlElement::getElementForLocale(candidates, QLocale(locale));
        // A null expected string means a null element, whose getTextValue is then null as well.
        QCOMPARE(chosen.isNull(), expected.isNull());
        QCOMPARE(chosen.getTextValue(), expected);
        QCOMPARE(doc->docElement().getElementByPathAndLocale({ u"N"_s }, QLocale(locale)).raw(), chosen.raw());
    }

    // Rows give element content and the expected getTextValue result; a null expected string means
    // no text at all.
    void textValue_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QByteArray("<a>abc</a>") << u"abc"_s;
        // White space is returned untrimmed.
        QTest::newRow("untrimmed") << QByteArray("<a>  a b \n</a>") << u"  a b \n"_s;
        // The comment is dropped and the text on either side is joined, keeping both surrounding
        // spaces.
        QTest::newRow("around a comment") << QByteArray("<a> one <!-- c --> two </a>") << u" one  two "_s;
        // Entity and character references arrive decoded.
        QTest::newRow("entities") << QByteArray("<a>x &amp; &#x17E;</a>") << u"x & ž"_s;
        // Only direct text children count; the text of the child b is ignored.
        QTest::newRow("nested element contributes nothing") << QByteArray("<a>x<b>inner</b>y</a>") << u"xy"_s;
        // CDATA is text, as canonicalisation (and so the signature) sees it.
        QTest::newRow("only CDATA") << QByteArray("<a><![CDATA[data]]></a>") << u"data"_s;
        // CDATA sections and text nodes are joined in document order.
        QTest::newRow("CDATA between texts") << QByteArray("<a>1<![CDATA[.]]>2.3</a>") << u"1.2.3"_s;
        QTest::newRow("CDATA keeps markup characters and white space")
                << QByteArray("<a>x<![CDATA[ <b>&amp; ]]>y</a>") << u"x <b>&amp; y"_s;
        // No text gives a null string, not an empty one.
        QTest::newRow("empty") << QByteArray("<a></a>") << QString();
        QTest::newRow("only a child") << QByteArray("<a><b>t</b></a>") << QString();
    }

    // Compares content and nullness separately, since QString equality does not tell an empty
    // string from a null one.
    void textValue()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, expected);
        auto doc = parse(xml);
        const QString text = doc->docElement().getTextValue();
        QCOMPARE(text, expected);
        QCOMPARE(text.isNull(), expected.isNull());
    }

    // Rows give the element text, the getIntValue result with default 5, and the warning expected
    // when the value is refused.
    void intValue_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("warning");
        QTest::newRow("number") << QByteArray("<Id>12</Id>") << 12 << QString();
        // The minimum int is written as -2147483647 - 1 because the literal 2147483648 does not
        // fit in an int.
        QTest::newRow("negative") << QByteArray("<Id>-2147483648</Id>") << -2147483647 - 1 << QString();
        // Empty text gives the default without a warning.
        QTest::newRow("empty") << QByteArray("<Id></Id>") << 5 << QString();
        // Trailing letters refuse the whole value: a warning is logged and the default returned.
        QTest::newRow("letter after digits")
                << QByteArray("<Id>12a</Id>") << 5 << u"Invalid int value for element \"Id\" \"12a\""_s;
        // One past the maximum int is refused, not wrapped.
        QTest::newRow("beyond 32 bits") << QByteArray("<Id>2147483648</Id>") << 5
                                        << u"Invalid int value for element \"Id\" \"2147483648\""_s;
        // Only decimal digits are accepted.
        QTest::newRow("hexadecimal") << QByteArray("<Id>0x10</Id>") << 5
                                     << u"Invalid int value for element \"Id\" \"0x10\""_s;
    }

    void intValue()
    {
        QFETCH(QByteArray, xml);
        QFETCH(int, expected);
        QFETCH(QString, warning);
        auto doc = parse(xml);
        // Announces the expected warning so that the failOnWarning set in init does not fail this
        // row.
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        QCOMPARE(doc->docElement().getIntValue(5), expected);
        // A null element gives the default without a warning.
        QCOMPARE(XmlElement().getIntValue(5), 5);
    }

    // Rows give an attribute v, the default passed to the boolean read, the expected boolean, the
    // expected int read with default 7, and the warnings both reads log.
    void attributeValues_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("defaultBool");
        QTest::addColumn<bool>("expectedBool");
        QTest::addColumn<int>("expectedInt");
        QTest::addColumn<QStringList>("warnings");
        const QString badBool = u"Invalid boolean value for element \"v\" \"%1\""_s;
        const QString badInt = u"Invalid int value for element \"v\" \"%1\""_s;
        QTest::newRow("absent") << QByteArray("<a/>") << false << false << 7 << QStringList();
        QTest::newRow("absent, default true") << QByteArray("<a/>") << true << true << 7 << QStringList();
        // An empty attribute behaves as an absent one: both defaults, no warning.
        QTest::newRow("empty") << QByteArray("<a v=''/>") << true << true << 7 << QStringList();
        QTest::newRow("1") << QByteArray("<a v='1'/>") << false << true << 1 << QStringList();
        QTest::newRow("0") << QByteArray("<a v='0'/>") << true << false << 0 << QStringList();
        // true is a valid boolean but not an int, so only the int read warns.
        QTest::newRow("true") << QByteArray("<a v='true'/>") << false << true << 7
                              << QStringList{ badInt.arg(u"true"_s) };
        QTest::newRow("false") << QByteArray("<a v='false'/>") << true << false << 7
                               << QStringList{ badInt.arg(u"false"_s) };
        // Boolean words are case-sensitive: TRUE is refused by both reads.
        QTest::newRow("TRUE in capitals") << QByteArray("<a v='TRUE'/>") << false << false << 7
                                          << QStringList{ badBool.arg(u"TRUE"_s), badInt.arg(u"TRUE"_s) };
        // An unrecognised value gives false, not the default true passed in, so the default only
        // covers an absent or empty attribute.
        QTest::newRow("unknown, default true") << QByteArray("<a v='yes'/>") << true << false << 7
                                               << QStringList{ badBool.arg(u"yes"_s), badInt.arg(u"yes"_s) };
        // 42 is a valid int but not a boolean, so the boolean read warns and gives false.
        QTest::newRow("number") << QByteArray("<a v='42'/>") << false << false << 42
                                << QStringList{ badBool.arg(u"42"_s) };
    }

    // Runs each row twice, once with v in no namespace and once as n:v in urn:n, expecting the
    // same results and the same warnings.
    void attributeValues()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, defaultBool);
        QFETCH(bool, expectedBool);
        QFETCH(int, expectedInt);
        QFETCH(QStringList, warnings);
        // The same attribute once without and once in a namespace.
        QByteArray nsXml = xml;
        // Binds the prefix on the root and prefixes the attribute; in rows without v only the
        // first replacement applies.
        nsXml.replace("<a", "<a xmlns:n='urn:n'").replace(" v=", " n:v=");
        for (const QByteArray &fixture : { xml, nsXml }) {
            auto doc = parse(fixture);
            const XmlElement e = doc->docElement();
            // Every fixture starts with <a, so the namespace declaration always makes nsXml differ
            // from xml, even in rows without v.
            const bool namespaced = fixture != xml;
            // Warnings are announced again for each pass, because each pass logs its own.
            for (const QString &w : warnings)
                QTest::ignoreMessage(QtWarningMsg, qPrintable(w));
            if (namespaced) {
                QCOMPARE(e.getAttributeValueBoolean(u"urn:n"_s, u"v"_s, defaultBool), expectedBool);
                QCOMPARE(e.getAttributeValueInt(u"urn:n"_s, u"v"_s, 7), expectedInt);
                // The lookup by namespace URI and local name and the lookup by qualified name
                // reach the same attribute.
                QCOMPARE(e.getAttributeValue(u"urn:n"_s, u"v"_s), e.getAttributeValue(u"n:v"_s));
            } else {
                QCOMPARE(e.getAttributeValueBoolean(u"v"_s, defaultBool), expectedBool);
                QCOMPARE(e.getAttributeValueInt(u"v"_s, 7), expectedInt);
                // An unprefixed attribute is in no namespace, so the urn:n lookup finds nothing.
                QVERIFY(e.getAttributeValue(u"urn:n"_s, u"v"_s).isEmpty());
            }
        }
    }

    // Attribute strings come back untrimmed, by qualified name or by namespace URI and local name.
    void attributeStrings()
    {
        auto doc = parse("<a x=' s ' xmlns:n='urn:n' n:y='ny'/>");
        const XmlElement e = doc->docElement();
        QCOMPARE(e.getAttributeValue(u"x"_s), u" s "_s);
        QCOMPARE(e.getAttributeValue(u"n:y"_s), u"ny"_s);
        QCOMPARE(e.getAttributeValue(u"urn:n"_s, u"y"_s), u"ny"_s);
        const QString absent = e.getAttributeValue(u"z"_s);
        // A missing attribute on a real element gives an empty but non-null string, while a null
        // element below gives a null one.
        QVERIFY(absent.isEmpty() && !absent.isNull());
        QVERIFY(XmlElement().getAttributeValue(u"x"_s).isNull());
        QVERIFY(XmlElement().getAttributeValue(u"urn:n"_s, u"y"_s).isNull());
        // The boolean read on a null element returns the default it was given.
        QVERIFY(XmlElement().getAttributeValueBoolean(u"x"_s, true));
        QVERIFY(XmlElement().getLocalName().isNull());
        QVERIFY(XmlElement().getTextValue().isNull());
        QVERIFY(XmlElement().isNull() && !XmlElement().isNotNull() && !XmlElement().raw());
    }

    // getChildrenElements lists only direct element children valid for this platform, in document
    // order.
    void childrenElements()
    {
        auto doc = parse("<r>t<a>1<x>deep</x></a><!--c--><b platform='win'>2</b><c platform='linux'>3</c><?pi x?>"
                         "<d>4</d></r>");
        const QList<XmlElement> children = doc->docElement().getChildrenElements();
        QStringList names;
        for (const XmlElement &e : children)
            names.append(e.getLocalName());
        // b, for another platform, is dropped; text, the comment and the processing instruction
        // are skipped, and the grandchild x is not listed.
        QCOMPARE(names, (QStringList{ u"a"_s, u"c"_s, u"d"_s }));
        QVERIFY(XmlElement().getChildrenElements().isEmpty());
    }

    // Appends, edits and removes children of a parsed element and reads them back through the
    // lookup methods.
    void building()
    {
        auto doc = parse("<E xmlns='urn:v'><Old>o</Old></E>");
        XmlElement root = doc->docElement();
        // Given no namespace URI, the new element is in no namespace although its parent declares
        // a default one; attributes are passed in b, a order.
        XmlElement id = root.appendChildElement(u"Id"_s, u"abc"_s, { { u"b"_s, u"2"_s }, { u"a"_s, u"1"_s } });
        QCOMPARE(texts(root.getChildrenElements()), (QStringList{ u"o"_s, u"abc"_s }));
        // The new child goes last, after Old.
        QCOMPARE(root.raw()->getLastChild(), id.raw());
        QCOMPARE(id.getAttributeValue(u"a"_s), u"1"_s);
        QCOMPARE(id.getAttributeValue(u"b"_s), u"2"_s);
        QVERIFY(id.raw()->getNamespaceURI() == nullptr);

        // The prefix of the qualified name is kept while the local name is Name; a null text adds
        // no child node.
        XmlElement ns = root.appendChildElement(u"urn:v"_s, u"v:Name"_s, QString(), {});
        QCOMPARE(kavlo::xml::toQString(ns.raw()->getNamespaceURI()), u"urn:v"_s);
        QCOMPARE(ns.getLocalName(), u"Name"_s);
        QVERIFY(ns.raw()->getFirstChild() == nullptr);
        // setIntValue writes the number as decimal text, which getIntValue reads back.
        ns.setIntValue(-17);
        QCOMPARE(ns.getIntValue(0), -17);
        // setTextValue replaces the existing text instead of appending to it.
        ns.setTextValue(u"replaced"_s);
        QCOMPARE(ns.getTextValue(), u"replaced"_s);
        // An element built this way is found by path like a parsed one.
        QCOMPARE(root.getElementByPath({ u"Name"_s }).raw(), ns.raw());

        // remove detaches the element, so the remaining children keep their order.
        root.getElementByPath({ u"Old"_s }).remove();
        QCOMPARE(texts(root.getChildrenElements()), (QStringList{ u"abc"_s, u"replaced"_s }));
        QVERIFY(root.getElementByPath({ u"Old"_s }).isNull());

        // A null handle leaves everything as it was.
        XmlElement().remove();
        XmlElement().setTextValue(u"x"_s);
        XmlElement().setIntValue(1);
        // Still two children: the calls on null handles changed nothing.
        QCOMPARE(root.getChildrenElements().size(), 2);
    }
};

KAVLO_TEST_MAIN(TestXmlElement)
#include "tst_xmlelement.moc"
