#pragma once

#include "foundation/result.h"

#include <QByteArray>

// A cheap look at a document's shape before the XML parser sees it. The parser's cost grows with the square of
// the nesting depth and of the attributes and namespace declarations on one element, and the signature library
// and the text readers walk the tree recursively, so a small download could otherwise cost minutes or overflow
// the stack. One linear pass over the bytes (or their UTF-16/UTF-32 decoding) counts what the parser would
// build; documents in an encoding that the pass cannot read like the parser are refused.
class XmlShapeCheck
{
public:
    // An honest descriptor is about 6 levels deep and its signature about 5; the settings files are shallower.
    // Ten times that still parses in microseconds.
    static constexpr int MaxElementDepth = 64;
    // A descriptor element carries at most three attributes (a signature element four), the root a few
    // namespace declarations.
    static constexpr int MaxAttributesPerElement = 64;
    static constexpr int MaxNamespaceDeclarationsPerElement = 32;

    // Success when no element is nested deeper and none carries more attributes or namespace declarations
    // than the limits. A malformed document may pass: the parser refuses it at the same place.
    static Result<> check(const QByteArray &bytes);
};
