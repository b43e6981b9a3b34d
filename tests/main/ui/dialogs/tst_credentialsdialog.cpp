/*
 * Tests CredentialsDialog, which asks for a user name and password on behalf of a server or a
 * proxy. It covers the message built from host, realm and proxy flag, the exec() result and stored
 * credentials for each button and key, the initial focus, the tab order and the size. Tests that
 * type into the dialog register a callback with whenModal before calling exec(), and that callback
 * acts on the shown dialog. buttonsAndKeys also checks that the sample password never shows up in
 * logged lines or label texts.
 */
#include "dialogdriver.h"
#include "loggedlines.h"
#include "testsupport.h"
#include "ui/dialogs/credentialsdialog.h"
#include "whenmodal.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

using namespace kavlo::test;

namespace {
// Finds a line edit by object name.
QLineEdit *edit(QWidget *dialog, const char *name)
{
    return dialog->findChild<QLineEdit *>(QLatin1String(name));
}

QString message(QWidget *dialog)
{
    return dialog->findChild<QLabel *>(QStringLiteral("lblMsg"))->text();
}

// Sample password; it must never show up in a log line or a label.
const QString secret = QStringLiteral("Tajn3-heslo!");
} // namespace

class TestCredentialsDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Any "No matching signal" warning from Qt's connect-by-name fails the test.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("No matching signal"))); }

    // Every message breaks after "vášho" and adds ' pre "realm"' only when a realm is given.
    void messages_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("realm");
        QTest::addColumn<bool>("isProxy");
        QTest::addColumn<QString>("shown");
        QTest::newRow("proxy, no realm")
                << QStringLiteral("proxy.firma.sk:3128") << QString() << true
                << QStringLiteral(
                           "Proxy server proxy.firma.sk:3128 požaduje zadanie vášho\nprihlasovacieho mena a hesla.");
        QTest::newRow("proxy, realm")
                << QStringLiteral("proxy.firma.sk:3128") << QStringLiteral("Firma") << true
                << QStringLiteral(
                           "Proxy server proxy.firma.sk:3128 požaduje zadanie vášho\nprihlasovacieho mena a hesla "
                           "pre \"Firma\".");
        QTest::newRow("server, no realm")
                << QStringLiteral("portal.example.sk") << QString() << false
                << QStringLiteral("Server portal.example.sk požaduje zadanie vášho\nprihlasovacieho mena a hesla.");
        QTest::newRow("server, realm")
                << QStringLiteral("portal.example.sk") << QStringLiteral("Produkty") << false
                << QStringLiteral("Server portal.example.sk požaduje zadanie vášho\nprihlasovacieho mena a hesla pre "
                                  "\"Produkty\".");
        // A realm of two blanks is not taken as missing.
        QTest::newRow("realm of blanks counts")
                << QStringLiteral("h") << QStringLiteral("  ") << false
                << QStringLiteral("Server h požaduje zadanie vášho\nprihlasovacieho mena a "
                                  "hesla pre \"  \".");
        // The server's texts are shown as they are, markers and markup included.
        // HTTP hands the realm over as Latin-1 text: UTF-8 bytes arrive as two characters each.
        QTest::newRow("UTF-8 realm")
                << QStringLiteral("h") << QString::fromLatin1("Firemn\xc3\xa1 proxy") << true
                << QStringLiteral("Proxy server h požaduje zadanie vášho\nprihlasovacieho mena a hesla pre "
                                  "\"Firemná proxy\".");
        // Latin-1 text whose bytes are not valid UTF-8 is shown as it is.
        QTest::newRow("Latin-1 realm stays")
                << QStringLiteral("h") << QString::fromLatin1("Firemn\xe1 proxy") << true
                << QStringLiteral("Proxy server h požaduje zadanie vášho\nprihlasovacieho mena a hesla pre "
                                  "\"Firemná proxy\".");
        // Placeholders in the host or realm come out literally; nothing is substituted into them.
        QTest::newRow("outside text kept")
                << QStringLiteral("h%2") << QStringLiteral("<b>%1</b>") << false
                << QStringLiteral("Server h%2 požaduje zadanie vášho\nprihlasovacieho mena a hesla pre \"<b>%1</b>\".");
    }

    void messages()
    {
        QFETCH(QString, server);
        QFETCH(QString, realm);
        QFETCH(bool, isProxy);
        QFETCH(QString, shown);
        CredentialsDialog dialog(server, realm, isProxy, QString(), nullptr);
        QCOMPARE(message(&dialog), shown);
        // Plain text, so the markup in a server's realm is shown rather than rendered.
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lblMsg"))->textFormat(), Qt::PlainText);
        // Two lines, kept as given, no further wrapping.
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lblMsg"))->sizeHint().height(),
                2 * dialog.findChild<QLabel *>(QStringLiteral("lblMsg"))->fontMetrics().lineSpacing());
    }

    // exec() and what is stored, for every button and key.
    void buttonsAndKeys_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("result");
        QTest::newRow("Potvrdiť") << QStringLiteral("btnOk") << QStringLiteral("jan") << secret << 1;
        QTest::newRow("Return") << QStringLiteral("Return") << QStringLiteral("jan") << secret << 1;
        // Empty fields are still accepted.
        QTest::newRow("Potvrdiť, empty fields") << QStringLiteral("btnOk") << QString() << QString() << 1;
        QTest::newRow("Zrušiť") << QStringLiteral("btnCancel") << QStringLiteral("jan") << secret << 0;
        QTest::newRow("Escape") << QStringLiteral("Escape") << QStringLiteral("jan") << secret << 0;
        QTest::newRow("close") << QStringLiteral("close") << QStringLiteral("jan") << secret << 0;
    }

    void buttonsAndKeys()
    {
        QFETCH(QString, action);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, result);
        // The prefilled name is what the typing below replaces.
        CredentialsDialog dialog(QStringLiteral("proxy:8080"), QString(), true, QStringLiteral("prefilled"), nullptr);
        QCOMPARE(edit(&dialog, "txtUsername")->text(), QStringLiteral("prefilled"));
        QVERIFY(edit(&dialog, "txtPassword")->text().isEmpty());

        // -2 is neither result, so a missing exec() shows up as a mismatch.
        int exitCode = -2;
        // The lines are collected over the whole of exec(), including the typing.
        const QStringList lines = loggedLines([&] {
            // Registered before exec(), and run once the dialog is up inside exec's loop.
            whenModal<CredentialsDialog>([&](CredentialsDialog *shown) {
                QVERIFY(QTest::qWaitForWindowActive(shown));
                // Typed as a user types: with the name known the password has the focus; back to the name and
                // replace it.
                QTRY_VERIFY(edit(shown, "txtPassword")->hasFocus());
                QTest::keyClick(edit(shown, "txtPassword"), Qt::Key_Backtab, Qt::ShiftModifier);
                QTRY_VERIFY(edit(shown, "txtUsername")->hasFocus());
                // Ctrl+A then Delete clears the prefilled name, so the typed user replaces it
                // instead of being appended.
                QTest::keyClick(edit(shown, "txtUsername"), Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(edit(shown, "txtUsername"), Qt::Key_Delete);
                QTest::keyClicks(edit(shown, "txtUsername"), user);
                QTest::keyClick(edit(shown, "txtUsername"), Qt::Key_Tab);
                QTRY_VERIFY(edit(shown, "txtPassword")->hasFocus());
                QTest::keyClicks(edit(shown, "txtPassword"), password);
                // The field never shows what was typed.
                QVERIFY(password.isEmpty() || !edit(shown, "txtPassword")->displayText().contains(password.left(1)));
                actOn(shown, action);
            });
            exitCode = dialog.exec();
        });
        QCOMPARE(exitCode, result);
        // Values are kept only on acceptance. In the Zrušiť row, "jan" and the password were
        // typed, yet both getters return empty strings.
        QCOMPARE(dialog.username(), result ? user : QString());
        QCOMPARE(dialog.password(), result ? password : QString());
        // Skipped for an empty password, because every string contains the empty string.
        if (!password.isEmpty()) {
            for (const QString &line : lines)
                QVERIFY2(!line.contains(password), qPrintable(line));
            for (QLabel *shownLabel : dialog.findChildren<QLabel *>())
                QVERIFY(!shownLabel->text().contains(password));
        }
    }

    // Typing at once lands in the field needed first: the user name, or the password when the name is known.
    void focusWhenShown_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("field");
        QTest::newRow("no name") << QString() << QStringLiteral("txtUsername");
        QTest::newRow("name known") << QStringLiteral("jan") << QStringLiteral("txtPassword");
    }

    void focusWhenShown()
    {
        QFETCH(QString, user);
        QFETCH(QString, field);
        CredentialsDialog dialog(QStringLiteral("h"), QString(), false, user, nullptr);
        QCOMPARE(kavlo::test::focusWhenShown(dialog), edit(&dialog, qPrintable(field)));

        // A second dialog, because the first has already been shown once. With no name, "abc"
        // lands in the user name; with "jan" known, it lands in the password and the name stays
        // "jan".
        CredentialsDialog typed(QStringLiteral("h"), QString(), false, user, nullptr);
        whenModal<CredentialsDialog>([](CredentialsDialog *shown) {
            QVERIFY(QTest::qWaitForWindowActive(shown));
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QCOMPARE(typed.exec(), 1);
        QCOMPARE(user.isEmpty() ? typed.username() : typed.password(), QStringLiteral("abc"));
        QCOMPARE(typed.username(), user.isEmpty() ? QStringLiteral("abc") : user);
    }

    void tabOrder()
    {
        // With no name, focus starts in txtUsername, and three Tabs should visit the password,
        // Potvrdiť and Zrušiť.
        CredentialsDialog dialog(QStringLiteral("h"), QString(), false, QString(), nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QStringList order{ QApplication::focusWidget()->objectName() };
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order,
                (QStringList{ QStringLiteral("txtUsername"), QStringLiteral("txtPassword"), QStringLiteral("btnOk"),
                        QStringLiteral("btnCancel") }));
    }

    // Exactly the layout's size; a long host or realm is cut, so the prompt stays narrow, and the whole message
    // is its tooltip.
    void size_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("realm");
        // 150 letters plus ".sk:3128" make a 158-character host.
        QTest::newRow("long host") << QStringLiteral("h").repeated(150) + QStringLiteral(".sk:3128") << QString();
        // 34 copies of "Realm " make 204 characters, with spaces where lines could break.
        QTest::newRow("long realm") << QStringLiteral("proxy.firma.sk:3128") << QStringLiteral("Realm ").repeated(34);
        // 200 characters with no space, so there is no word boundary to wrap at.
        QTest::newRow("long realm, one word") << QStringLiteral("h") << QStringLiteral("R").repeated(200);
    }

    void size()
    {
        QFETCH(QString, server);
        QFETCH(QString, realm);
        // The short-host dialog is the baseline: exactly the layout's hint, and fixed.
        CredentialsDialog shortHost(QStringLiteral("h"), QString(), false, QString(), nullptr);
        QCOMPARE(shortHost.size(), shortHost.layout()->sizeHint());
        QCOMPARE(shortHost.minimumSize(), shortHost.maximumSize());
        CredentialsDialog longText(server, realm, true, QString(), nullptr);
        QCOMPARE(longText.size(), longText.layout()->sizeHint());
        // Still under 900 pixels, although the uncut host alone runs to over 150 characters.
        QVERIFY2(longText.width() < 900, qPrintable(QString::number(longText.width())));
        // The tooltip keeps the uncut message, built from the same two-line text as in messages().
        const QString whole = realm.isEmpty()
                ? QStringLiteral("Proxy server %1 požaduje zadanie vášho\nprihlasovacieho mena a hesla.").arg(server)
                : QStringLiteral("Proxy server %1 požaduje zadanie vášho\nprihlasovacieho mena a hesla pre \"%2\".")
                          .arg(server, realm);
        auto *label = longText.findChild<QLabel *>(QStringLiteral("lblMsg"));
        QCOMPARE(label->toolTip(), whole);
        // U+2026 is the ellipsis that marks where the text was cut.
        QVERIFY(label->text().contains(QChar(0x2026)));
        // The cut happens inside the host or realm, so the fixed ending of the message survives.
        QVERIFY(label->text().endsWith(realm.isEmpty() ? QStringLiteral("hesla.") : QStringLiteral("\".")));
        // A host is cut in the middle: its port stays.
        if (server.endsWith(QStringLiteral(":3128")))
            QVERIFY(label->text().contains(QStringLiteral(":3128 ")));
    }
};

KAVLO_TEST_MAIN(TestCredentialsDialog)
#include "tst_credentialsdialog.moc"
