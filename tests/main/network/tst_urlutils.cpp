/*
 * Runs the URL helpers through data-driven Qt tests. Each row of forms_data feeds one URL to every
 * helper in forms, which compares the normalized form, web URL, product id, version, product name,
 * fragment action and args, and guessed id. The round-trip test builds product-id URLs with
 * fromProductId and reads them back twice: from the URL object and from its reparsed text. The
 * last test checks fromUserInput, where an empty expected text marks an invalid result. kNull and
 * compareNullable let a table row ask for a null QString rather than an empty one.
 */
#include "network/urlutils.h"
#include "testsupport.h"

namespace {
// Marks an expected null QString in the table, to tell it from an empty one.
const QString kNull = QStringLiteral("<null>");

// Checks nullness first, because QString treats null and empty as equal, so QCOMPARE alone cannot
// tell them apart. A kNull expectation demands isNull. Any other expectation demands a non-null
// string with equal text, so an expected "" rejects a null result.
void compareNullable(const QString &actual, const QString &expected)
{
    if (expected == kNull) {
        // The unexpected value is printed as the failure message.
        QVERIFY2(actual.isNull(), qPrintable(actual));
    } else {
        // Without this check, an expected empty string would also accept a null result.
        QVERIFY(!actual.isNull());
        QCOMPARE(actual, expected);
    }
}
} // namespace

class TestUrlUtils : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every row must give all nine values in the order the columns are added below.
    void forms_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<QString>("webUrl");
        // productId and guess are compared through compareNullable, so kNull means null only in
        // those two columns; the other string columns compare text alone.
        QTest::addColumn<QString>("productId");
        // Holds the text form of the parsed QVersionNumber; forms also reads an empty text here as
        // a demand that the version be null.
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("productName");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("guess");

        // Shared empty list for rows whose fragment has no arg items.
        const QStringList none;
        // Web URLs.
        QTest::newRow("http") << "http://Example.ORG/a/Sample.xml"
                              << "http://example.org/a/Sample.xml"
                              << "http://example.org/a/Sample.xml" << kNull << ""
                              << ""
                              << "" << none << "Sample";
        // The fragment survives normalization but getWebUrl strips it, while the query stays;
        // scheme and host are lower-cased, the path keeps its case.
        QTest::newRow("https upper scheme, query kept, fragment dropped")
                << "HTTPS://Host.sk:8443/d/app.xml?x=1#action=run&arg=a"
                << "https://host.sk:8443/d/app.xml?x=1#action=run&arg=a"
                << "https://host.sk:8443/d/app.xml?x=1" << kNull << ""
                << ""
                << "run" << QStringList{ "a" } << "app";
        // A file URL is kept exactly as given, extension case included, and for this one the guess
        // is null.
        QTest::newRow("file") << "file:///opt/d/Sample.XML"
                              << "file:///opt/d/Sample.XML"
                              << "file:///opt/d/Sample.XML" << kNull << ""
                              << ""
                              << "" << none << kNull;
        // Fragment items are read even on a web URL, giving a product name and an action, yet
        // getProductId stays null because the URL is not in product-id form.
        QTest::newRow("web url with items has no product id") << "http://h/x.xml#productName=Name&action=a"
                                                              << "http://h/x.xml#productName=Name&action=a"
                                                              << "http://h/x.xml" << kNull << ""
                                                              << "Name"
                                                              << "a" << none << "x";

        // Page links.
        QTest::newRow("secure link, upper case, mixed-case host") << "ORVENA-KAVLO2S://WWW.Orvena.SK/Path/App.xml"
                                                                  << "https://www.orvena.sk/Path/App.xml"
                                                                  << "https://www.orvena.sk/Path/App.xml" << kNull << ""
                                                                  << ""
                                                                  << "" << none << "App";
        // In the normalized text %20 is decoded, but %26 and %3D stay encoded because & and =
        // would split items; FullyDecoded in forms turns them into & and = for the args column.
        QTest::newRow("secure link with action and args")
                << "orvena-kavlo2s://h.sk/p/a.xml?q=1#action=sign&arg=--x&arg=two%20words&arg=%26%3D"
                << "https://h.sk/p/a.xml?q=1#action=sign&arg=--x&arg=two words&arg=%26%3D"
                << "https://h.sk/p/a.xml?q=1" << kNull << ""
                << ""
                << "sign" << QStringList{ "--x", "two words", "&=" } << "a";
        // The plain link scheme maps to http, keeping user and port and lower-casing the host.
        QTest::newRow("plain link with user and port") << "orvena-kavlo2://user@Host.sk:8080/a.xml"
                                                       << "http://user@host.sk:8080/a.xml"
                                                       << "http://user@host.sk:8080/a.xml" << kNull << ""
                                                       << ""
                                                       << "" << none << "a";
        // A local link with only a path becomes a file URL with an empty authority, written with
        // three slashes.
        QTest::newRow("local link without authority") << "orvena-kavlo2f:/opt/a.xml"
                                                      << "file:///opt/a.xml"
                                                      << "file:///opt/a.xml" << kNull << ""
                                                      << ""
                                                      << "" << none << "a";
        // An authority on a local link becomes the file URL's host.
        QTest::newRow("local link with authority") << "orvena-kavlo2f://server/share/a.xml"
                                                   << "file://server/share/a.xml"
                                                   << "file://server/share/a.xml" << kNull << ""
                                                   << ""
                                                   << "" << none << "a";

        // Product-id URLs.
        QTest::newRow("product id") << "orvena-kavlo2:sk.orvena.app"
                                    << "orvena-kavlo2:sk.orvena.app"
                                    << ""
                                    << "sk.orvena.app"
                                    << ""
                                    << ""
                                    << "" << none << "sk.orvena.app";
        // Only the scheme is lower-cased; the id keeps its case and the text after the next colon
        // becomes the version.
        QTest::newRow("product id upper-case scheme") << "ORVENA-KAVLO2:sk.orvena.app:1.2"
                                                      << "orvena-kavlo2:sk.orvena.app:1.2"
                                                      << ""
                                                      << "sk.orvena.app"
                                                      << "1.2"
                                                      << ""
                                                      << "" << none << "sk.orvena.app";
        // Only the part between the second and third colon is parsed as the version; the rest is
        // ignored.
        QTest::newRow("version with more parts") << "orvena-kavlo2:id:1.2:more"
                                                 << "orvena-kavlo2:id:1.2:more"
                                                 << ""
                                                 << "id"
                                                 << "1.2"
                                                 << ""
                                                 << "" << none << "id";
        // A version with no leading number gives a null QVersionNumber, written here as an empty
        // expected version.
        QTest::newRow("version of letters") << "orvena-kavlo2:id:beta"
                                            << "orvena-kavlo2:id:beta"
                                            << ""
                                            << "id"
                                            << ""
                                            << ""
                                            << "" << none << "id";
        // Only the numeric prefix counts, so 1.2.3-rc yields 1.2.3.
        QTest::newRow("version with suffix") << "orvena-kavlo2:id:1.2.3-rc"
                                             << "orvena-kavlo2:id:1.2.3-rc"
                                             << ""
                                             << "id"
                                             << "1.2.3"
                                             << ""
                                             << "" << none << "id";
        // The path is decoded before splitting, so the encoded colon still separates id from
        // version, while the normalized text keeps the encoding.
        QTest::newRow("encoded colon splits") << "orvena-kavlo2:id%3A2.0"
                                              << "orvena-kavlo2:id%3A2.0"
                                              << ""
                                              << "id"
                                              << "2.0"
                                              << ""
                                              << "" << none << "id";
        // An empty path gives an empty, not null, product id, and no guess at all.
        QTest::newRow("empty path") << "orvena-kavlo2:"
                                    << "orvena-kavlo2:"
                                    << ""
                                    << ""
                                    << ""
                                    << ""
                                    << "" << none << kNull;
        // With an empty host the URL keeps its product-id shape, and the id is the whole path,
        // leading slash included.
        QTest::newRow("three slashes: empty host keeps the product-id form") << "orvena-kavlo2:///id"
                                                                             << "orvena-kavlo2:///id"
                                                                             << ""
                                                                             << "/id"
                                                                             << ""
                                                                             << ""
                                                                             << "" << none << "/id";
        // A product-id URL can still carry fragment args; %20 is shown decoded in the normalized
        // text and comes back decoded from the fragment query.
        QTest::newRow("redirect url") << "orvena-kavlo2:sk.orvena.velto2.nm#arg=--unix&arg=/tmp/s%20ock"
                                      << "orvena-kavlo2:sk.orvena.velto2.nm#arg=--unix&arg=/tmp/s ock"
                                      << ""
                                      << "sk.orvena.velto2.nm"
                                      << ""
                                      << ""
                                      << "" << QStringList{ "--unix", "/tmp/s ock" } << "sk.orvena.velto2.nm";
        // With repeated keys, queryItemValue returns the first value, so action is "one" and the
        // name is the first; unknown items such as x stay in the text.
        QTest::newRow("fragment items: first action and name count")
                << "orvena-kavlo2:id:3#productName=Na%20me&action=one&productName=Other&action=two&x=y&arg=1"
                << "orvena-kavlo2:id:3#productName=Na me&action=one&productName=Other&action=two&x=y&arg=1"
                << ""
                << "id"
                << "3"
                << "Na me"
                << "one" << QStringList{ "1" } << "id";

        // Unusable.
        QTest::newRow("foreign scheme") << "ftp://h/a.xml"
                                        << ""
                                        << "" << kNull << ""
                                        << ""
                                        << "" << none << "a";
        // Unusable inputs normalize to an empty URL and have no web URL, yet the guess still falls
        // back to the last path segment without its extension.
        QTest::newRow("relative") << "a/b.xml"
                                  << ""
                                  << "" << kNull << ""
                                  << ""
                                  << "" << none << "b";
        // The blank in the host leaves the URL invalid even in tolerant mode, and then no guess is
        // produced either.
        QTest::newRow("invalid") << "http://exa mple.org/"
                                 << ""
                                 << "" << kNull << ""
                                 << ""
                                 << "" << none << kNull;
    }

    // Runs every helper on one parsed URL and checks each output against its column.
    void forms()
    {
        QFETCH(QString, input);
        QFETCH(QString, normalized);
        QFETCH(QString, webUrl);
        QFETCH(QString, productId);
        QFETCH(QString, version);
        QFETCH(QString, productName);
        QFETCH(QString, action);
        QFETCH(QStringList, args);
        QFETCH(QString, guess);

        // TolerantMode lets the rows' mixed-case schemes and raw blanks reach the helpers.
        const QUrl url(input, QUrl::TolerantMode);
        QCOMPARE(UrlUtils::normalize(url).toString(), normalized);
        QCOMPARE(UrlUtils::getWebUrl(url).toString(), webUrl);
        // Text alone cannot tell an empty URL apart from one whose text is merely empty, so
        // emptiness is compared on its own.
        QCOMPARE(UrlUtils::getWebUrl(url).isEmpty(), webUrl.isEmpty());
        compareNullable(UrlUtils::getProductId(url), productId);
        QCOMPARE(UrlUtils::getProductVersion(url).toString(), version);
        // Ties version nullness to the table: an empty expected text requires a null
        // QVersionNumber, any other text a non-null one.
        QCOMPARE(UrlUtils::getProductVersion(url).isNull(), version.isEmpty());
        QCOMPARE(UrlUtils::getProductName(url), productName);
        // Action and args are read back FullyDecoded, so %26 and %3D in a row compare as & and =.
        const QUrlQuery fragment = UrlUtils::getFragmentQuery(url);
        QCOMPARE(fragment.queryItemValue(QStringLiteral("action"), QUrl::FullyDecoded), action);
        QCOMPARE(fragment.allQueryItemValues(QStringLiteral("arg"), QUrl::FullyDecoded), args);
        // The guess is compared through compareNullable, so a kNull row demands a null string.
        compareNullable(UrlUtils::quessProductId(url), guess);
    }

    // Each row gives id, version text, action and the exact text fromProductId must produce; an
    // empty version text parses to a null version, which adds no version part.
    void fromProductIdRoundTrip_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("text");

        QTest::newRow("id only") << "sk.orvena.kavlo2"
                                 << ""
                                 << ""
                                 << "orvena-kavlo2:sk.orvena.kavlo2";
        QTest::newRow("version and action") << "sk.orvena.kavlo2"
                                            << "2.0.0.4"
                                            << "run"
                                            << "orvena-kavlo2:sk.orvena.kavlo2:2.0.0.4#action=run";
        // & and = in the action are percent-encoded so the value stays one item, while the blank
        // stays raw.
        QTest::newRow("action with delimiters and blanks") << "id"
                                                           << "1"
                                                           << "a&b=c d"
                                                           << "orvena-kavlo2:id:1#action=a%26b%3Dc d";
        // A literal percent becomes %25 in both path and fragment, so decoding gives back the
        // original text.
        QTest::newRow("percent in id and action") << "i%d"
                                                  << ""
                                                  << "50%"
                                                  << "orvena-kavlo2:i%25d#action=50%25";
        // # and + stay unencoded inside the fragment, as the expected text shows.
        QTest::newRow("hash and plus in action") << "id"
                                                 << ""
                                                 << "x#y+z"
                                                 << "orvena-kavlo2:id#action=x#y+z";
    }

    // Builds a URL from the row's parts, checks its exact text, then reads every part back.
    void fromProductIdRoundTrip()
    {
        QFETCH(QString, id);
        QFETCH(QString, version);
        QFETCH(QString, action);
        QFETCH(QString, text);

        // An empty version text gives a null QVersionNumber, which must round-trip as null.
        const QVersionNumber v = QVersionNumber::fromString(version);
        const QUrl url = UrlUtils::fromProductId(id, v, action);
        QVERIFY(url.isValid());
        QCOMPARE(url.toString(), text);
        // The authority must stay empty so the id is never taken for a host.
        QVERIFY(url.authority().isEmpty());
        // A fragment appears only when an action is given.
        QCOMPARE(url.hasFragment(), !action.isEmpty());

        // Through its text form too, as it travels on a command line.
        for (const QUrl &u : { url, QUrl(url.toString()) }) {
            // Reading back both the URL and its reparsed text checks that the chosen encodings
            // survive the text form unchanged.
            QCOMPARE(UrlUtils::getProductId(u), id);
            QCOMPARE(UrlUtils::getProductVersion(u), v);
            QCOMPARE(
                    UrlUtils::getFragmentQuery(u).queryItemValue(QStringLiteral("action"), QUrl::FullyDecoded), action);
            // fromProductId adds no productName item.
            QVERIFY(!UrlUtils::getFragmentQuery(u).hasQueryItem(QStringLiteral("productName")));
            // The built URL is already in normalized form, so normalizing changes nothing.
            QCOMPARE(UrlUtils::normalize(u), u);
        }
    }

    void fromUserInput_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        // A numeric id stays a product-id URL, text unchanged.
        QTest::newRow("numeric product id") << "orvena-kavlo2:1234"
                                            << "orvena-kavlo2:1234";
        QTest::newRow("numeric id and version") << "orvena-kavlo2:1234:5.6"
                                                << "orvena-kavlo2:1234:5.6";
        // Surrounding blanks are trimmed and the scheme lower-cased, while the id is unchanged.
        QTest::newRow("product id, blanks around") << "  Orvena-Kavlo2:sk.orvena.app  "
                                                   << "orvena-kavlo2:sk.orvena.app";
        QTest::newRow("secure link") << "orvena-kavlo2s://H.sk/a.xml#action=x"
                                     << "https://h.sk/a.xml#action=x";
        QTest::newRow("plain link") << "orvena-kavlo2://h.sk:81/a.xml"
                                    << "http://h.sk:81/a.xml";
        QTest::newRow("local link") << "orvena-kavlo2f:///tmp/a.xml"
                                    << "file:///tmp/a.xml";
        // A bare absolute path becomes a file URL, and its blank stays raw in the text form.
        QTest::newRow("absolute path") << "/tmp/some dir/a.xml"
                                       << "file:///tmp/some dir/a.xml";
        // A bare host name with a path gets the http scheme.
        QTest::newRow("host name") << "www.orvena.sk/a.xml"
                                   << "http://www.orvena.sk/a.xml";
        QTest::newRow("https") << "https://www.orvena.sk/a.xml"
                               << "https://www.orvena.sk/a.xml";
        // Foreign schemes, mailto and empty input all give an invalid URL, written as an empty
        // expected text.
        QTest::newRow("foreign scheme") << "ftp://h/a.xml"
                                        << "";
        QTest::newRow("mailto") << "mailto:someone@orvena.sk"
                                << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    // An empty expected text is the only marker of an invalid result; every other row must be
    // valid.
    void fromUserInput()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QUrl url = UrlUtils::fromUserInput(text);
        QCOMPARE(url.toString(), expected);
        QCOMPARE(url.isValid(), !expected.isEmpty());
    }
};

KAVLO_TEST_MAIN(TestUrlUtils)
#include "tst_urlutils.moc"
