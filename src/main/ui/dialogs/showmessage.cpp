/*
 * Thin wrappers that build an InfoDialog or ErrorDialog on the stack and block in exec(); the
 * error box receives both UserMessages converted by toString().
 */
#include "ui/dialogs/showmessage.h"

#include "ui/dialogs/errordialog.h"
#include "ui/dialogs/infodialog.h"

void showInfoMessage(const QString &title, const UserMessage &text, const UserMessage &informative,
        const QString &devMsg, QWidget *parent)
{
    InfoDialog box(title, text, informative, devMsg, parent);
    box.exec();
}

void showErrorMessage(const QString &title, const UserMessage &text, const UserMessage &informative,
        const QString &devMsg, QWidget *parent)
{
    ErrorDialog box(title, text.toString(), parent);
    box.setInfo(informative.toString());
    box.setDevMsg(devMsg);
    box.exec();
}
