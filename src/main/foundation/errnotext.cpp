#include "foundation/errnotext.h"

#include <cstring>
#include <locale.h>

namespace kavlo::utils {

QString errnoAsString(int code, bool textOnly)
{
    // Developer texts are English: Qt has set the process locale from the user's, so the plain
    // strerror would answer in the user's language. The C locale gives the untranslated text.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const char *text = cLocale ? strerror_l(code, cLocale) : nullptr;
    const QString message = text ? QString::fromUtf8(text) : QStringLiteral("Unknown error %1").arg(code);
    if (textOnly)
        return message;
    return QStringLiteral("(0x%1) %2").arg(qint64(code), 2, 16, QLatin1Char('0')).arg(message);
}

} // namespace kavlo::utils
