#pragma once

#include "foundation/usermessage.h"

#include <QString>

class QWidget;

// Run an information box or an error box (without accept button) modally and return when it is closed.
// Only the message texts of the two UserMessages are shown; `devMsg` goes to the log.
void showInfoMessage(const QString &title, const UserMessage &text, const UserMessage &informative,
        const QString &devMsg, QWidget *parent);
void showErrorMessage(const QString &title, const UserMessage &text, const UserMessage &informative,
        const QString &devMsg, QWidget *parent);
