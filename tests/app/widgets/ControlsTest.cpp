/*
 * Drives three custom widgets with synthetic events and direct calls and checks the state they
 * show. Buttons are hovered one after another to see that they share one explanation label and
 * leave it empty and hidden. A search field receives drags and drops, and a progress sheet is
 * opened, advanced and closed. The widgets are shown first because Qt reports a child as visible
 * only when its ancestors are visible too.
 */
#include "AppTestEnvironment.h"
#include "app/widgets/OVSButton.h"
#include "app/widgets/OVSSearchField.h"
#include "app/widgets/ProgressSheet.h"

#include <QApplication>
#include <QDropEvent>
#include <QEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Sends the event straight to the widget and returns after it is handled, so no real pointer or
// event loop is needed.
void hover(QWidget *widget, bool inside)
{
    if (inside) {
        const QPointF centre = QRectF(widget->rect()).center();
        QEnterEvent enter(centre, widget->mapToGlobal(centre), widget->mapToGlobal(centre));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

TEST(OVSButtonTest, ExplanationShowsInTheSharedLabelWhileHovered)
{
    AppTestEnvironment::home();
    QWidget window;
    auto *label = new QLabel(&window);
    auto *rotate = new OVSButton(QStringLiteral("Rotate"), &window);
    auto *remove = new OVSButton(QStringLiteral("Delete"), &window);
    auto *silent = new OVSButton(QStringLiteral("Silent"), &window);
    auto *lonely = new OVSButton(QStringLiteral("Lonely"), &window);
    // The fourth button gets no label on purpose: it must fall back to a tool tip, while the one
    // with a label but no alternate title shows nothing.
    for (OVSButton *button : {rotate, remove, silent})
        button->setLabelExplanation(label);
    rotate->setAlternateTitle(QStringLiteral("Turns the photo a quarter to the left"));
    remove->setAlternateTitle(QStringLiteral("Moves the photo to the Trash"));
    // Runs after the label and alternate titles are set, because the button takes its explanation
    // over here and leaves the alternate title empty, as checked below.
    for (OVSButton *button : {rotate, remove, silent, lonely})
        button->awakeFromNib();
    window.show();
    // Showing the window showed its child label as well, so it is hidden to give the hover checks
    // a known start.
    label->hide();

    struct Case
    {
        const char *name;
        OVSButton *button;
        QString shown; // empty: the label stays hidden
    };
    const Case cases[] = {
        {"rotate", rotate, QStringLiteral("Turns the photo a quarter to the left")},
        {"delete shares the label", remove, QStringLiteral("Moves the photo to the Trash")},
        {"label without alternate title", silent, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hover(c.button, true);
        EXPECT_EQ(label->isVisible(), !c.shown.isEmpty());
        EXPECT_EQ(label->text(), c.shown);
        hover(c.button, false);
        EXPECT_FALSE(label->isVisible());
        EXPECT_TRUE(label->text().isEmpty());
    }
    EXPECT_TRUE(rotate->alternateTitle().isEmpty()) << "the layout's alternate title is used up";

    // Moved and resized, the button still explains itself.
    rotate->setGeometry(200, 150, 140, 40);
    hover(rotate, true);
    EXPECT_TRUE(label->isVisible());
    hover(rotate, false);

    EXPECT_EQ(lonely->toolTip(), QLatin1String("Lonely")) << "no label: the title as tool tip";
    EXPECT_TRUE(rotate->toolTip().isEmpty());
}

TEST(OVSSearchFieldTest, DroppedTextReplacesTheField)
{
    AppTestEnvironment::home();
    OVSSearchField field;
    field.setText(QStringLiteral("old words"));
    // The cursor sits inside the old text to tell replacing from inserting: an insertion here
    // would give "oldharbour words".
    field.setCursorPosition(3);
    field.show();
    struct Case
    {
        const char *name;
        // A QMimeData cannot be copied, so each case carries a function that fills a fresh one.
        std::function<void(QMimeData &)> fill;
        QString expected;
    };
    // The cases share one field and depend on their order: the second expects the text left by the
    // first.
    const Case cases[] = {
        {"plain text", [](QMimeData &data) { data.setText(QStringLiteral("harbour")); },
         QStringLiteral("harbour")},
        {"no text: unchanged",
         [](QMimeData &data) { data.setData(QStringLiteral("image/png"), "png"); },
         QStringLiteral("harbour")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        c.fill(data);
        const QPointF at(5, 5);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&field, &enter);
        EXPECT_TRUE(enter.isAccepted());
        // Move is offered too, but the field must choose copy, so that the source keeps its text.
        // This holds even for data without text.
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&field, &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_EQ(field.text(), c.expected);
    }
}

} // namespace

namespace {

TEST(ProgressSheetTest, ProcessingCommandsCannotBeCancelled)
{
    AppTestEnvironment::home();
    QWidget window;
    window.show();
    ProgressSheet sheet(&window);
    sheet.beginProcessing(&window, QStringLiteral("Processing"), 40);
    EXPECT_TRUE(sheet.isSheetOpen());
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    EXPECT_FALSE(sheet.buttonCancel()->isEnabled());
    EXPECT_EQ(sheet.progressProcess()->maximum(), 40);
    sheet.setValue(12);
    EXPECT_EQ(sheet.progressProcess()->value(), 12);
    sheet.reject(); // Escape does not end it
    EXPECT_TRUE(sheet.isSheetOpen());
    // This call, unlike reject(), is what closes the sheet.
    sheet.endProcessing();
    EXPECT_FALSE(sheet.isSheetOpen());
}

} // namespace
