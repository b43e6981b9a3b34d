#pragma once

#include <QString>
#include <stdexcept>

namespace velto2sf {

// The orderly end of a connection: a receive that yielded nothing because the peer closed.
class MyError : public std::runtime_error
{
public:
    enum class Kind { ConectionClosed };

    MyError(Kind kind, const QString &text) : std::runtime_error(text.toStdString()), m_kind(kind) { }

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace velto2sf
