/*
 * Tests initFocus. Given a shown form, it takes the focus from a child and gives it to the form,
 * so the first Tab reaches the first input. Given a dialog before show(), the dialog still holds
 * the focus once active. Given a child, that child takes the focus.
 */
#include "testsupport.h"
#include "ui/widgets/initfocus.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace kavlo::test;

class TestInitFocus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formItselfTakesTheFocus()
    {
        QWidget form;
        auto *layout = new QVBoxLayout(&form);
        auto *first = new QLineEdit(&form);
        auto *second = new QLineEdit(&form);
        layout->addWidget(first);
        layout->addWidget(second);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        second->setFocus();
        QTRY_VERIFY(second->hasFocus());

        // It is called while the second edit has the focus, so the check shows that initFocus
        // takes the focus away from a child.
        initFocus(&form);
        QTRY_VERIFY(form.hasFocus());
        QCOMPARE(QApplication::focusWidget(), &form);
        QVERIFY(!first->hasFocus() && !second->hasFocus());
        // The first Tab then goes to the form's first input.
        QTest::keyClick(&form, Qt::Key_Tab);
        QTRY_VERIFY(first->hasFocus());
    }

    void dialogKeepsTheFocusWhenShown()
    {
        QDialog dialog;
        auto *layout = new QVBoxLayout(&dialog);
        auto *edit = new QLineEdit(&dialog);
        auto *button = new QPushButton(QStringLiteral("Zavrieť"), &dialog);
        layout->addWidget(edit);
        layout->addWidget(button);
        // It is called before show(), and the check after activation shows that the dialog, not
        // the edit, ends up with the focus.
        initFocus(&dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(QApplication::focusWidget(), &dialog);
        QVERIFY(!edit->hasFocus());
    }

    void childPassedTakesTheFocus()
    {
        QWidget form;
        auto *layout = new QVBoxLayout(&form);
        auto *first = new QLineEdit(&form);
        auto *second = new QLineEdit(&form);
        layout->addWidget(first);
        layout->addWidget(second);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        initFocus(second);
        QTRY_VERIFY(second->hasFocus());
    }
};

KAVLO_TEST_MAIN(TestInitFocus)
#include "tst_initfocus.moc"
