#include "ui/dialogs/devmessage.h"

#include <QDebug>
#include <QString>

void logDevMessage(const QString &devMessage)
{
    if (devMessage.isEmpty())
        return;
    // A default-constructed logger carries no file, line or function.
    QMessageLogger().warning() << devMessage;
}
