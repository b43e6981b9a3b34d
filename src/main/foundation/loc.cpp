/*
 * Stores and formats a failure's source location.
 */
#include "foundation/loc.h"

Loc::Loc() : m_line(-1)
{ }

Loc::Loc(const char *file, int line, const char *func)
    : m_file(file ? QString::fromUtf8(file) : QString()),
      m_line(line),
      m_func(func ? QString::fromUtf8(func) : QString())
{ }

QString Loc::toString() const
{
    // Keeps only the file name; lastIndexOf gives -1 without a slash, so mid(0) keeps the whole
    // path.
    const QString fileName = m_file.mid(m_file.lastIndexOf(QLatin1Char('/')) + 1);
    return QStringLiteral("%1 (%2:%3)").arg(m_func, fileName, QString::number(m_line));
}
