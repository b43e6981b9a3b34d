#pragma once

#include <QString>

// Where a failure arose: source file, line and the function's signature text.
class Loc
{
public:
    Loc();
    Loc(const char *file, int line, const char *func);

    QString file() const { return m_file; }
    int line() const { return m_line; }
    QString func() const { return m_func; }

    // "func (file.cpp:12)"
    QString toString() const;

private:
    QString m_file;
    int m_line;
    QString m_func;
};

// Every failure site records its own location.
#define LOC Loc(__FILE__, __LINE__, Q_FUNC_INFO)
