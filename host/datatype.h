#pragma once

#include <QtGlobal>

namespace nm {

// Type codes of the binary value stream between the host and a launched application: one signed byte before
// each value, payloads little-endian.
enum class DataType : qint8 {
    Nil = 0,
    Boolean = 1,
    Integer = 2,
    Long = 3,
    Double = 5,
    Char16 = 7,
    StringUtf16 = 9,
    ByteArray = 10,
    // A complete StringUtf16 value with the page's origin follows.
    Origin = -6,
    // Every negative code other than Origin is a one-byte structural marker passed through unchanged; this
    // is the lowest of them.
    ComplexType = -128,
};

// True for the codes of the format: the named non-negative ones and every negative one.
constexpr bool isDataTypeCode(int code)
{
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 5:
    case 7:
    case 9:
    case 10: return true;
    default: return code < 0 && code >= -128;
    }
}

} // namespace nm
