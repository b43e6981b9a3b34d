/*
 * Decides how to read a document's bytes, then walks them once, counting element nesting and each
 * start tag's attributes and namespace declarations against the XmlShapeCheck limits. familyOf
 * looks at the leading bytes: UTF-16 and UTF-32 are decoded and walked as char16_t, EBCDIC is
 * refused, and byte input must declare an encoding that isAsciiCompatible accepts before it is
 * walked in place. Scanner keeps one cursor that its helpers advance; comments, CDATA,
 * instructions and declarations are skipped whole, so markup inside them is never counted.
 */
#include "descriptor/xml/xmlshapecheck.h"

#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>

namespace {

// How the parser reads the first bytes (the XML recommendation's autodetection, as the parser does it).
enum class Family { Ascii, Utf16Le, Utf16Be, Utf32Le, Utf32Be, Ebcdic };

// Each four-byte prefix is tested before the two-byte prefix it begins with, so a longer mark
// wins; anything unmatched, the empty document included, is read byte by byte.
Family familyOf(const QByteArray &bytes)
{
    // Shorter input never matches, so memcmp never reads past the data.
    const auto startsWith = [&bytes](const char *prefix, qsizetype length) {
        return bytes.size() >= length && std::memcmp(bytes.constData(), prefix, size_t(length)) == 0;
    };
    if (startsWith("\x00\x00\xfe\xff", 4) || startsWith("\x00\x00\x00\x3c", 4))
        return Family::Utf32Be;
    if (startsWith("\xff\xfe\x00\x00", 4) || startsWith("\x3c\x00\x00\x00", 4))
        return Family::Utf32Le;
    if (startsWith("\xfe\xff", 2) || startsWith("\x00\x3c\x00\x3f", 4))
        return Family::Utf16Be;
    if (startsWith("\xff\xfe", 2) || startsWith("\x3c\x00\x3f\x00", 4))
        return Family::Utf16Le;
    if (startsWith("\x4c\x6f\xa7\x94", 4))
        return Family::Ebcdic;
    return Family::Ascii;
}

// The encoding named by the XML declaration of a document read byte by byte; empty without one.
QString declaredEncoding(const QByteArray &bytes)
{
    // Only the first 512 bytes are searched, and only a declaration at the very start, after an
    // optional UTF-8 byte order mark, counts.
    const QByteArray head = bytes.left(512);
    const qsizetype start = head.startsWith("\xef\xbb\xbf") ? 3 : 0;
    if (head.mid(start, 5) != "<?xml")
        return QString();
    const qsizetype end = head.indexOf("?>", start);
    static const QRegularExpression encoding(QStringLiteral("\\sencoding\\s*=\\s*[\"']([^\"']*)[\"']"));
    // fromLatin1 makes each byte one character, so the expression works on raw bytes; for <?xml
    // version="1.0" encoding='ISO-8859-1'?> the capture is ISO-8859-1.
    const QRegularExpressionMatch match
            = encoding.match(QString::fromLatin1(head.mid(start, end < 0 ? -1 : end - start)));
    return match.hasMatch() ? match.captured(1) : QString();
}

// Encodings in which every markup character is its ASCII byte and no byte of another character equals one:
// the byte pass then sees the markup the parser sees.
bool isAsciiCompatible(const QString &encoding)
{
    // Case-insensitive, so UTF-8, utf8, Latin-1, windows-1252 and cp1250 pass, while for example
    // Shift_JIS is refused.
    static const QRegularExpression compatible(
            QStringLiteral("^(utf-?8|us-ascii|ascii|iso[-_]?8859[-_][0-9]{1,2}|latin-?1|windows-125[0-8]|cp125[0-8])$"),
            QRegularExpression::CaseInsensitiveOption);
    return encoding.isEmpty() || compatible.match(encoding).hasMatch();
}

template <typename Ch> class Scanner
{
public:
    Scanner(const Ch *begin, const Ch *end) : m_p(begin), m_end(end) { }

    Result<> run()
    {
        // Start tags raise it, end tags and "/>" lower it: for <a><b/></a> it goes 1, 2, 1, 0.
        int depth = 0;
        for (;;) {
            m_p = std::find(m_p, m_end, Ch('<'));
            if (m_p == m_end)
                return success();
            if (startsWith("<!--")) {
                if (!skipPast(4, "-->"))
                    return success();
            } else if (startsWith("<![CDATA[")) {
                if (!skipPast(9, "]]>"))
                    return success();
            } else if (startsWith("<?")) {
                if (!skipPast(2, "?>"))
                    return success();
            } else if (startsWith("<!")) {
                if (!skipDeclaration())
                    return success();
            } else if (startsWith("</")) {
                // An end tag without its start tag is where the parser stops.
                if (--depth < 0 || !skipPast(2, ">"))
                    return success();
            } else {
                ++m_p;
                // Counted before the tag is read, so an empty element one level past the limit
                // fails even though its "/>" would close it at once.
                if (++depth > XmlShapeCheck::MaxElementDepth) {
                    return failure(LOC,
                            QStringLiteral("The document nests elements deeper than %1 levels")
                                    .arg(XmlShapeCheck::MaxElementDepth));
                }
                const Result<> tag = scanStartTag(&depth);
                if (tag.isError())
                    return tag;
                if (m_p == m_end)
                    return success();
            }
        }
    }

private:
    static bool isSpace(Ch c) { return c == Ch(' ') || c == Ch('\t') || c == Ch('\n') || c == Ch('\r'); }

    static bool endsName(Ch c)
    {
        // Quotes and "<" end a name too, so a broken tag cannot run a value or the next tag into
        // one name.
        return isSpace(c) || c == Ch('=') || c == Ch('>') || c == Ch('/') || c == Ch('<') || c == Ch('"')
                || c == Ch('\'');
    }

    bool startsWith(const char *literal) const
    {
        const Ch *p = m_p;
        for (; *literal; ++literal, ++p) {
            if (p == m_end || *p != Ch(*literal))
                return false;
        }
        return true;
    }

    // Moves past the first `literal` that begins `offset` units on; false when there is none.
    bool skipPast(qsizetype offset, const char *literal)
    {
        const qsizetype length = qsizetype(std::strlen(literal));
        // Clamping keeps an offset that runs past the data from moving the cursor beyond m_end; on
        // false the cursor rests at m_end, which ends the pass.
        m_p = std::min(m_p + offset, m_end);
        m_p = std::search(m_p, m_end, literal, literal + length, [](Ch a, char b) { return a == Ch(b); });
        if (m_p == m_end)
            return false;
        m_p += length;
        return true;
    }

    void skipSpace()
    {
        while (m_p != m_end && isSpace(*m_p))
            ++m_p;
    }

    // A document type declaration, its internal subset's declarations, comments and instructions included.
    bool skipDeclaration()
    {
        // Quoted text is passed over, and inside brackets comments and instructions are skipped
        // whole, so in <!DOCTYPE d [<!ENTITY e "x>">]> neither the quoted ">" nor the one closing
        // the entity ends the declaration.
        m_p += 2;
        int brackets = 0;
        Ch quote = 0;
        while (m_p != m_end) {
            const Ch c = *m_p;
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (brackets > 0 && startsWith("<!--")) {
                if (!skipPast(4, "-->"))
                    return false;
                // skipPast already left the cursor after the terminator, so the trailing step is
                // skipped.
                continue;
            } else if (brackets > 0 && startsWith("<?")) {
                if (!skipPast(2, "?>"))
                    return false;
                continue;
            } else if (c == Ch('"') || c == Ch('\'')) {
                quote = c;
            } else if (c == Ch('[')) {
                ++brackets;
            } else if (c == Ch(']')) {
                --brackets;
            } else if (c == Ch('>') && brackets <= 0) {
                ++m_p;
                return true;
            }
            ++m_p;
        }
        return false;
    }

    static bool isNamespaceDeclaration(const Ch *name, const Ch *end)
    {
        static const char xmlns[] = "xmlns";
        // "xmlns" and every "xmlns:" name count as declarations; in <e xmlns="u" xmlns:p="v"
        // xmlnsx="w"> the third is an ordinary attribute.
        if (end - name < 5 || !std::equal(name, name + 5, xmlns, [](Ch a, char b) { return a == Ch(b); }))
            return false;
        return end - name == 5 || name[5] == Ch(':');
    }

    // From just after "<" to just after the tag's ">"; an empty element's "/>" closes its level again. Stops
    // quietly where the tag is malformed: the parser stops there too.
    Result<> scanStartTag(int *depth)
    {
        while (m_p != m_end && !endsName(*m_p))
            ++m_p;
        int attributes = 0;
        int declarations = 0;
        for (;;) {
            skipSpace();
            if (m_p == m_end)
                return success();
            if (*m_p == Ch('>')) {
                ++m_p;
                return success();
            }
            if (*m_p == Ch('/')) {
                ++m_p;
                // The ">" after "/" is passed over by the next search for "<".
                --*depth;
                return success();
            }
            const Ch *name = m_p;
            while (m_p != m_end && !endsName(*m_p))
                ++m_p;
            if (m_p == name)
                return success();
            if (isNamespaceDeclaration(name, m_p)) {
                if (++declarations > XmlShapeCheck::MaxNamespaceDeclarationsPerElement) {
                    return failure(LOC,
                            QStringLiteral("An element of the document declares more than %1 namespaces")
                                    .arg(XmlShapeCheck::MaxNamespaceDeclarationsPerElement));
                }
            } else if (++attributes > XmlShapeCheck::MaxAttributesPerElement) {
                return failure(LOC,
                        QStringLiteral("An element of the document has more than %1 attributes")
                                .arg(XmlShapeCheck::MaxAttributesPerElement));
            }
            skipSpace();
            // The name was already counted, so a tag cut short here still counts its last
            // attribute.
            if (m_p == m_end || *m_p != Ch('='))
                return success();
            ++m_p;
            skipSpace();
            if (m_p == m_end || (*m_p != Ch('"') && *m_p != Ch('\'')))
                return success();
            const Ch quote = *m_p++;
            // A ">" or "<" inside a value is not markup.
            m_p = std::find(m_p, m_end, quote);
            if (m_p == m_end)
                return success();
            ++m_p;
        }
    }

    const Ch *m_p;
    const Ch *const m_end;
};

Result<> scanDecoded(const QByteArray &bytes, QStringConverter::Encoding encoding)
{
    // Stateless decodes the whole buffer in one call, keeping nothing for a following chunk.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    // QString stores UTF-16, so its storage can be walked as char16_t while text lives; surrogate
    // pairs from wide characters never equal a markup character.
    const auto *begin = reinterpret_cast<const char16_t *>(text.utf16());
    return Scanner<char16_t>(begin, begin + text.size()).run();
}

} // namespace

Result<> XmlShapeCheck::check(const QByteArray &bytes)
{
    switch (familyOf(bytes)) {
    case Family::Utf16Le: return scanDecoded(bytes, QStringConverter::Utf16LE);
    case Family::Utf16Be: return scanDecoded(bytes, QStringConverter::Utf16BE);
    case Family::Utf32Le: return scanDecoded(bytes, QStringConverter::Utf32LE);
    case Family::Utf32Be: return scanDecoded(bytes, QStringConverter::Utf32BE);
    case Family::Ebcdic: return failure(LOC, QStringLiteral("Documents in EBCDIC are not read"));
    case Family::Ascii: break;
    }
    const QString encoding = declaredEncoding(bytes);
    if (!isAsciiCompatible(encoding))
        return failure(LOC, QStringLiteral("Documents in the encoding \"%1\" are not read").arg(encoding));
    return Scanner<char>(bytes.constData(), bytes.constData() + bytes.size()).run();
}
