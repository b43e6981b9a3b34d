// Renders a sample form with every kit widget in each state and saves it as a PNG image:
//     helper_sampleform <output.png>
// scripts/screenshot.sh runs it under Xvfb for the picture in docs/.

#include "launcherlook.h"
#include "ui/widgets/initfocus.h"
#include "ui/widgets/ovrcombobox.h"
#include "ui/widgets/ovrhyperlinkbutton.h"
#include "ui/widgets/ovrlineedit.h"
#include "ui/widgets/ovrpushbutton.h"
#include "ui/widgets/ovrsmallpushbutton.h"
#include "ui/widgets/ovrspinbox.h"
#include "ui/widgets/ovrtextedit.h"
#include "ui/widgets/ovrtimeedit.h"
#include "ui/widgets/ovrtoolbutton.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>

namespace {

enum Column { Normal = 1, Hovered, Pressed, Disabled, Focused };

using Factory = std::function<QWidget *(QWidget *)>;

// An empty styleClass leaves the class property unset, so the label keeps the default look.
QLabel *label(const QString &text, const QString &styleClass, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    if (!styleClass.isEmpty())
        l->setProperty("class", styleClass);
    return l;
}

// A split button with a menu, so the menu-arrow part of the tool button is drawn too.
QWidget *toolButton(QWidget *parent)
{
    auto *tool = new OvrToolButton(parent);
    tool->setText(QStringLiteral("Spustiť"));
    tool->setPopupMode(QToolButton::MenuButtonPopup);
    auto *menu = new QMenu(tool);
    menu->addAction(QStringLiteral("Spustiť offline"));
    tool->setMenu(menu);
    return tool;
}

QWidget *textEdit(QWidget *parent)
{
    auto *edit = new OvrTextEdit(parent);
    edit->setPlainText(QStringLiteral("Licenčné podmienky\nkomponentov"));
    edit->setFixedSize(180, 70);
    return edit;
}

// Setting a checked text makes the link a toggle, which is what puts an arrow before its text.
QWidget *checkableLink(QWidget *parent)
{
    auto *link = new OvrHyperlinkButton(QStringLiteral("Zobraziť viac"), parent);
    link->setCheckedText(QStringLiteral("Zobraziť menej"));
    return link;
}

} // namespace

int main(int argc, char **argv)
{
    // With neither a platform nor an X display set, the offscreen platform is chosen so the image
    // can still be rendered. This must happen before QApplication is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The argument check runs after QApplication exists, so the warning goes through Qt's message
    // handling. Exit code 2 means nothing was written.
    if (argc != 2) {
        qWarning("usage: helper_sampleform <output.png>");
        return 2;
    }
    kavlo::test::applyLauncherLook();

    QWidget form;
    form.setWindowTitle(QStringLiteral("Kavlo 2: widget kit"));
    auto *outer = new QVBoxLayout(&form);
    outer->setContentsMargins(24, 16, 24, 16);
    outer->addWidget(label(QStringLiteral("Widget kit"), QStringLiteral("ovr-title-h1"), &form));
    outer->addWidget(label(QStringLiteral("Every widget in each state"), QStringLiteral("ovr-title-h2"), &form));

    auto *panel = new QWidget(&form);
    panel->setProperty("class", QStringLiteral("ovr-panel"));
    auto *grid = new QGridLayout(panel);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(2);
    outer->addWidget(panel);

    // The empty first header sits above the name column; the other five line up with the Column
    // values 1 to 5.
    const QStringList headers{ QString(), QStringLiteral("normal"), QStringLiteral("hover"), QStringLiteral("pressed"),
        QStringLiteral("disabled"), QStringLiteral("focus") };
    for (int c = 0; c < headers.size(); ++c)
        grid->addWidget(label(headers[c], QStringLiteral("ovr-label-bold"), panel), 0, c);

    // The factory is called once per state column, so each grid cell gets its own widget.
    // pressable must be true only where the made widget is a QAbstractButton, because the Pressed
    // column casts it without a check.
    struct Row
    {
        QString name;
        Factory make;
        bool pressable;
    };
    const QList<Row> rows{
        { QStringLiteral("OvrPushButton, default"),
                [](QWidget *p) {
                    auto *b = new OvrPushButton(QStringLiteral("Inštalovať"), p);
                    b->setDefault(true);
                    return b;
                },
                true },
        { QStringLiteral("OvrPushButton"), [](QWidget *p) { return new OvrPushButton(QStringLiteral("Zrušiť"), p); },
                true },
        { QStringLiteral("OvrSmallPushButton"),
                [](QWidget *p) { return new OvrSmallPushButton(QStringLiteral("Denník"), p); }, true },
        { QStringLiteral("OvrToolButton"), toolButton, true },
        { QStringLiteral("OvrComboBox"),
                [](QWidget *p) {
                    auto *c = new OvrComboBox(p);
                    c->addItems({ QStringLiteral("Slovenčina"), QStringLiteral("English"), QStringLiteral("Deutsch") });
                    return c;
                },
                false },
        { QStringLiteral("OvrLineEdit"),
                [](QWidget *p) {
                    auto *e = new OvrLineEdit(p);
                    e->setText(QStringLiteral("proxy.orvena.sk"));
                    return e;
                },
                false },
        { QStringLiteral("OvrSpinBox"),
                [](QWidget *p) {
                    auto *s = new OvrSpinBox(p);
                    s->setRange(0, 65535);
                    s->setValue(8080);
                    return s;
                },
                false },
        { QStringLiteral("OvrTimeEdit"),
                [](QWidget *p) {
                    auto *t = new OvrTimeEdit(p);
                    t->setDisplayFormat(QStringLiteral("HH:mm"));
                    t->setTime(QTime(9, 30));
                    return t;
                },
                false },
        { QStringLiteral("OvrTextEdit"), textEdit, false },
        { QStringLiteral("OvrHyperlinkButton"),
                [](QWidget *p) { return new OvrHyperlinkButton(QStringLiteral("orvena.sk"), p); }, false },
        { QStringLiteral("OvrHyperlinkButton, checkable"), checkableLink, false },
        { QStringLiteral("QCheckBox"),
                [](QWidget *p) {
                    auto *c = new QCheckBox(QStringLiteral("Zapamätať"), p);
                    c->setChecked(true);
                    return c;
                },
                true },
        { QStringLiteral("QRadioButton"),
                [](QWidget *p) {
                    auto *r = new QRadioButton(QStringLiteral("Denne"), p);
                    // Auto-exclusivity is off so that the checked radio buttons sharing the panel
                    // do not uncheck each other.
                    r->setAutoExclusive(false);
                    r->setChecked(true);
                    return r;
                },
                true },
    };

    QList<QWidget *> focusColumn;
    QList<QWidget *> hovered;
    for (int r = 0; r < rows.size(); ++r) {
        const Row &row = rows[r];
        grid->addWidget(label(row.name, QString(), panel), r + 1, 0);
        // Rows that are not pressable skip the Pressed column, which leaves that grid cell empty.
        for (int c = Normal; c <= Focused; ++c) {
            if (c == Pressed && !row.pressable)
                continue;
            QWidget *w = row.make(panel);
            // Strong focus lets every sample accept the focus that is given to it later in the
            // Focused column.
            w->setFocusPolicy(Qt::StrongFocus);
            if (c == Hovered)
                hovered.append(w);
            if (c == Pressed)
                static_cast<QAbstractButton *>(w)->setDown(true);
            // The cast makes the call go through OvrHyperlinkButton's type, so a setEnabled
            // declared there is reached rather than QWidget's.
            if (c == Disabled) {
                if (auto *link = qobject_cast<OvrHyperlinkButton *>(w))
                    link->setEnabled(false);
                else
                    w->setEnabled(false);
            }
            if (c == Focused)
                focusColumn.append(w);
            // Left and vertical-centre alignment keeps each widget at its own size hint instead of
            // stretching it to the column width.
            grid->addWidget(w, r + 1, c, Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    // The checkable link and the check box also in their other state.
    if (auto *link = qobject_cast<OvrHyperlinkButton *>(grid->itemAtPosition(11, Hovered)->widget()))
        link->setChecked(true);

    auto *bottom = new QHBoxLayout;
    outer->addLayout(bottom);
    auto *texts = new QVBoxLayout;
    bottom->addLayout(texts);
    texts->addWidget(label(QStringLiteral("ovr-title-h1_5: dialog title"), QStringLiteral("ovr-title-h1_5"), &form));
    texts->addWidget(label(QStringLiteral("ovr-label-bold: Kavlo 2"), QStringLiteral("ovr-label-bold"), &form));
    texts->addWidget(label(QStringLiteral("ovr-label-bold ovr-label-small: Verzia 2.0.0.4"),
            QStringLiteral("ovr-label-bold ovr-label-small"), &form));
    texts->addWidget(label(QStringLiteral("QWidget: Source Sans 3, 16px"), QString(), &form));
    auto *progress = new QProgressBar(&form);
    // At 62 percent the bar shows both its filled and its empty part.
    progress->setValue(62);
    texts->addWidget(progress);
    auto *indeterminate = new QCheckBox(QStringLiteral("Čiastočne"), &form);
    indeterminate->setTristate(true);
    indeterminate->setCheckState(Qt::PartiallyChecked);
    texts->addWidget(indeterminate);
    texts->addStretch();
    // Two tiles are made per image base name, and the second of each pair is hovered later. The %1
    // in the sheet is filled with the base, so the tile's background switches from the _OFF to the
    // _ON image on hover.
    for (const char *base : { "Nastavenia_produktov", "Vseobecne_nastavenia" }) {
        for (bool hover : { false, true }) {
            auto *tile = new QPushButton(QStringLiteral("\n\n\nNastavenie\nproduktov"), &form);
            if (QLatin1String(base) == QLatin1String("Vseobecne_nastavenia"))
                tile->setText(QStringLiteral("\n\n\nVšeobecné\nnastavenia"));
            tile->setProperty("class", QStringLiteral("ovr-button-tile"));
            tile->setStyleSheet(QStringLiteral("QPushButton {background-image: url(\":/pixmaps/%1_OFF.svg\");} "
                                               "QPushButton:hover {background-image: url(\":/pixmaps/%1_ON.svg\");}")
                                        .arg(QLatin1String(base)));
            if (hover)
                hovered.append(tile);
            bottom->addWidget(tile);
        }
    }

    // The form must be exposed and active before anything is drawn, or hover and focus states
    // would not appear. On failure qFatal stops the tool instead of saving a misleading picture.
    form.move(0, 0);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        qFatal("the form was not shown");
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form))
        qFatal("the form did not become active");

    // No widget of the form holds the focus in the other columns.
    initFocus(&form);
    // Lets pending events settle, including the focus move made by initFocus, before the whole
    // form is grabbed once as the base picture.
    QCoreApplication::processEvents();
    QImage picture = form.grab().toImage();
    QPainter painter(&picture);
    // Hover and focus are one widget's at a time: each such widget is drawn again as the form shows it
    // with the pointer over it or with the focus in it.
    auto redraw = [&](QWidget *w) {
        // The widget's rectangle in form coordinates. Only that area of a fresh form grab is
        // painted over the base picture, so the hover or focus look stays limited to this widget.
        const QRect area(w->mapTo(&form, QPoint(0, 0)), w->size());
        painter.drawImage(area.topLeft(), form.grab(area).toImage());
    };
    for (QWidget *w : hovered) {
        // The pointer is moved onto the widget's centre, and qWaitFor polls until Qt reports it
        // under the mouse. A timeout aborts rather than saving an unhovered widget.
        QTest::mouseMove(w, w->rect().center());
        if (!QTest::qWaitFor([w] { return w->underMouse(); }))
            qFatal("no hover for %s", w->metaObject()->className());
        redraw(w);
    }
    // The pointer is parked on the form's bottom-right pixel so that no hover from the loop above
    // lingers while the focus column is drawn.
    QTest::mouseMove(&form, QPoint(form.width() - 1, form.height() - 1));
    for (QWidget *w : focusColumn) {
        // TabFocusReason hands each widget the focus the way keyboard navigation would.
        w->setFocus(Qt::TabFocusReason);
        if (!QTest::qWaitFor([w] { return w->hasFocus(); }))
            qFatal("no focus for %s", w->metaObject()->className());
        redraw(w);
    }
    // The painter must end before saving so that every redraw is in the image.
    painter.end();
    // The output path is read from argv in the local 8-bit encoding; a failed save aborts and
    // names the path.
    if (!picture.save(QString::fromLocal8Bit(argv[1]), "PNG"))
        qFatal("cannot write %s", argv[1]);
    return 0;
}
