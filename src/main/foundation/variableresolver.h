#pragma once

#include <QObject>
#include <QProcessEnvironment>

// ${NAME} expansion over the environment taken at construction, with "KAVLO2" naming the launcher.
class VariableResolver : public QObject
{
    Q_OBJECT

public:
    explicit VariableResolver(QObject *parent = nullptr);

    QString resolveString(const QString &text) const;
    // The environment stays as constructed.
    void insert(const QString &name, const QString &value);

private:
    QProcessEnvironment m_environment;
};
