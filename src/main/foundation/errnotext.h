#pragma once

#include <QString>

namespace kavlo::utils {
// The system's English text for an error number; unless `textOnly`, "(0x%1) %2" with the number in
// hexadecimal. Plain C++ and Qt Core only: velto2Nm compiles it from this source too.
QString errnoAsString(int code, bool textOnly);
} // namespace kavlo::utils
