/*
 * Checks that catchExceptions turns each thrown type tried here into an error Result with a fixed
 * developer message, and passes a returned Result through unchanged. Every data row pairs a
 * throwing lambda with its expected text. The test wraps the lambda in a callable returning
 * Result<int> and then checks the message, the default value and the empty location, user message
 * and cause. initTestCase needs XmlDocument::init to succeed before any row builds a Xerces
 * exception.
 */
#include "descriptor/xml/catchexceptions.h"
#include "descriptor/xml/xmldocument.h"
#include "testsupport.h"

#include <stdexcept>
#include <xercesc/util/IOException.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>

using namespace Qt::StringLiterals;
using Thrower = std::function<void()>;
// Registers the std::function alias with Qt's meta-type system so it can serve as a QTest column
// type.
Q_DECLARE_METATYPE(Thrower)

class TestCatchExceptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(XmlDocument::init().isSuccess()); }

    void exceptionBecomesFailure_data()
    {
        QTest::addColumn<Thrower>("thrower");
        QTest::addColumn<QString>("text");
        QTest::newRow("XMLException") << Thrower([] {
            throw xercesc::IOException(__FILE__, __LINE__, xercesc::XMLExcepts::File_CouldNotOpenFile, u"/x/y.xml",
                    nullptr, nullptr, nullptr, xercesc::XMLPlatformUtils::fgMemoryManager);
        }) << u"XMLException: unable to open file '/x/y.xml'"_s;
        QTest::newRow("DOMException") << Thrower([] {
            throw xercesc::DOMException(xercesc::DOMException::NOT_FOUND_ERR);
        }) << u"DOMException: "_s;
        // The "%2" must survive literally, so the message is not run through any placeholder
        // substitution; the suffix is "(line:column, publicId, systemId)".
        QTest::newRow("SAXParseException with identifiers")
                << Thrower([] { throw xercesc::SAXParseException(u"bad %2 thing", u"pub", u"sys", 12, 34); })
                << u"SAXParseException: bad %2 thing (12:34, pub, sys)"_s;
        QTest::newRow("SAXParseException without identifiers")
                << Thrower([] { throw xercesc::SAXParseException(u"bad", nullptr, nullptr, 1, 2); })
                << u"SAXParseException: bad (1:2, , )"_s;
        QTest::newRow("SAXException") << Thrower([] { throw xercesc::SAXException(u"sax"); }) << u"SAXException: sax"_s;
        QTest::newRow("XSECException") << Thrower([] {
            throw XSECException(XSECException::ExpectedDSIGChildNotFound, "no signed info");
        }) << u"XSECException: no signed info"_s;
        QTest::newRow("XSECCryptoException")
                << Thrower([] { throw XSECCryptoException(XSECCryptoException::GeneralError, "bad key \xc5\xbe"); })
                << u"XSECCryptoException: bad key ž"_s;
        QTest::newRow("string pointer") << Thrower([] { throw "plain \xc5\xbe"; }) << u"plain ž"_s;
        QTest::newRow("QString") << Thrower([] { throw u"qt text %1"_s; }) << u"qt text %1"_s;
        QTest::newRow("std::exception") << Thrower([] { throw std::runtime_error("runtime"); }) << u"runtime"_s;
        // A thrown type matched by none of the cases above falls back to this fixed text.
        QTest::newRow("anything else") << Thrower([] { throw 42; }) << u"Unknown exception"_s;
    }

    void exceptionBecomesFailure()
    {
        QFETCH(Thrower, thrower);
        QFETCH(QString, text);
        // success(1) is never reached, because every row throws first.
        const Result<int> r = kavlo::utils::catchExceptions<int>([&]() -> Result<int> {
            thrower();
            return success(1);
        });
        QVERIFY(r.isError());
        // On error the Result holds a default-constructed int.
        QCOMPARE(r.value, 0);
        if (text.endsWith(u": "_s))
            QVERIFY2(
                    r.devMessage().startsWith(text) && r.devMessage().size() > text.size(), qPrintable(r.devMessage()));
        else
            QCOMPARE(r.devMessage(), text);
        // No location is recorded: the file is empty and the line equals that of a default Loc.
        QVERIFY(r.loc().file().isEmpty());
        QCOMPARE(r.loc().line(), Loc().line());
        QVERIFY(r.findUserMessage().isEmpty());
        QVERIFY(!r.cause());
    }

    void resultPassesUnchanged()
    {
        const Result<QString> ok = kavlo::utils::catchExceptions<QString>([] { return success(u"v"_s); });
        QVERIFY(ok.isSuccess());
        QCOMPARE(ok.value, u"v"_s);

        // A failure returned rather than thrown keeps its own message and Loc line, here 7.
        const Result<> failed = kavlo::utils::catchExceptions<void>(
                [] { return failure(Loc("/s/f.cpp", 7, "g()"), u"own failure"_s); });
        QVERIFY(failed.isError());
        QCOMPARE(failed.devMessage(), u"own failure"_s);
        QCOMPARE(failed.loc().line(), 7);
    }
};

KAVLO_TEST_MAIN(TestCatchExceptions)
#include "tst_catchexceptions.moc"
