/*
 * Checks alerts attached to a window, the painted sheet background and the renaming of the product
 * in labels, all on real widgets. The fixture installs a small strings table and one QApplication
 * for the whole suite, then gives each test a fresh window. Alerts are opened, found through
 * Alerts::openAlerts, inspected and dismissed with Alerts::pressButton, so nothing waits for a
 * user. Deferred deletions are flushed by hand, because the tests never enter the application's
 * main loop.
 */
#include "store/ui/AlertSheets.h"

#include "TestSupport.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"
#include "store/ui/BackgroundView.h"
#include "store/ui/ViewStrings.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

class AlertSheetsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        strings = std::make_unique<QTemporaryDir>();
        const QString table = strings->filePath(QStringLiteral("Localizable.strings"));
        // "OK" is translated to "Okay" so that a button reading "Okay" proves its label came
        // through the table.
        TestSupport::writeFile(table, "\"OK\" = \"Okay\";\n\"About\" = \"About Orvo Studio\";\n");
        Resources::useStringsFile(table);
        // QApplication keeps references to argc and argv, so both must outlive this function;
        // hence the statics.
        static int argc = 1;
        static char name[] = "AlertSheetsTest";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    static void TearDownTestSuite()
    {
        // The application goes first, while its strings are still available. The table is then
        // switched off before the temporary directory that holds its file is deleted.
        app.reset();
        Resources::useStringsFile(QString());
        strings.reset();
    }
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(300, 200);
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        // Objects released with deleteLater would otherwise linger into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The statics are shared by the suite and live from SetUpTestSuite to TearDownTestSuite;
    // window is rebuilt for each test.
    static inline std::unique_ptr<QTemporaryDir> strings;
    static inline std::unique_ptr<QApplication> app;
    std::unique_ptr<QWidget> window;
};

TEST_F(AlertSheetsTest, OneButtonAlertsShowTheirTextLiterally)
{
    // Quotes, HTML tags and format specifiers must all arrive unchanged, so the message can be
    // used neither as a format string nor as markup.
    const QString message = QStringLiteral("Cannot open \"100% <b>%d</b>.jpg\" %@");
    // Untitled alerts are headed by the window they stand on, never left blank.
    window->setWindowTitle(QStringLiteral("Holiday[*]"));
    struct Case
    {
        const char *name;
        std::function<void(QWidget *)> show;
        QMessageBox::Icon icon;
        QString title;
    };
    const Case cases[] = {
        {"ErrorMessage", [&](QWidget *w) { ErrorMessage(message, w); }, QMessageBox::Critical,
         QStringLiteral("Holiday")},
        {"ErrorMessageWithTitle",
         [&](QWidget *w) { ErrorMessageWithTitle(QStringLiteral("Export"), message, w); },
         QMessageBox::Critical, QStringLiteral("Export")},
        {"InfoMessage", [&](QWidget *w) { InfoMessage(message, w); }, QMessageBox::Information,
         QStringLiteral("Holiday")},
        {"InfoMessageWithTitle",
         [&](QWidget *w) { InfoMessageWithTitle(QStringLiteral("Done"), message, w); },
         QMessageBox::Information, QStringLiteral("Done")},
    };
    for (const Case &c : cases) {
        c.show(window.get());
        // The show functions must return while the alert is still open, or there would be nothing
        // to find here.
        const QList<QMessageBox *> open = Alerts::openAlerts(window.get());
        // An ASSERT, because first() on an empty list is undefined.
        ASSERT_EQ(open.size(), 1) << c.name;
        QMessageBox *box = open.first();
        // The untitled cases expect "Holiday", not "Holiday[*]": Qt uses [*] as the place of the
        // modified marker, and it must not reach the heading.
        EXPECT_EQ(box->text(), c.title) << c.name;
        EXPECT_EQ(box->informativeText(), message) << c.name;
        EXPECT_EQ(box->icon(), c.icon) << c.name;
        EXPECT_EQ(box->windowModality(), Qt::WindowModal) << c.name;
        ASSERT_EQ(box->buttons().size(), 1) << c.name;
        EXPECT_EQ(box->buttons().first()->text(), QStringLiteral("Okay")) << c.name;
        // With automatic format detection, a label would take the <b> in the message for rich text
        // and hide the tags.
        for (QLabel *label : box->findChildren<QLabel *>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << c.name;
        ASSERT_TRUE(Alerts::pressButton(box, 0)) << c.name;
        EXPECT_TRUE(Alerts::openAlerts(window.get()).isEmpty()) << c.name;
        // Deletes what the closed alert left pending before the next case opens its own on the
        // same window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(AlertSheetsTest, SheetBackgroundLiesBehindAndFollowsTheWindow)
{
    // The button exists before the background does, so a newly added view would cover it unless it
    // is moved to the bottom.
    auto *button = new QPushButton(QStringLiteral("Go"), window.get());
    button->setGeometry(10, 10, 80, 30);
    button->show();
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor(0x12, 0x34, 0x56));
    window->setPalette(palette);
    window->setAutoFillBackground(false);

    SetSheetBackground(window.get());
    const auto views = window->findChildren<BackgroundView *>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(views.size(), 1);
    BackgroundView *view = views.first();
    // Qt keeps sibling widgets in children() in stacking order, so the first one lies lowest.
    EXPECT_EQ(window->children().first(), view) << "must lie below the other children";
    EXPECT_EQ(view->geometry(), window->rect());
    // Clicks must pass through the view to the window.
    EXPECT_TRUE(view->testAttribute(Qt::WA_TransparentForMouseEvents));

    window->resize(500, 420);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->geometry(), QRect(0, 0, 500, 420));

    // The view paints the window colour itself, whatever the window below it draws.
    QImage own(view->size(), QImage::Format_ARGB32);
    // Red shows wherever the view leaves a pixel unpainted. The empty render flags leave out the
    // window background and children, so only the view's own painting counts. The point (400, 300)
    // lies outside the first 300 by 200 size, so it also covers the area gained by resizing.
    own.fill(Qt::red);
    view->render(&own, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(own.pixelColor(400, 300), QColor(0x12, 0x34, 0x56));
    const QImage image = window->grab().toImage();
    // The point (20, 20) falls inside the button, which starts at (10, 10) and is 80 by 30.
    EXPECT_NE(image.pixelColor(20, 20), QColor(0x12, 0x34, 0x56)) << "the button is drawn on top";
}

// Without Q_OBJECT this class shares QLabel's meta object, so className() alone cannot tell it
// from a plain QLabel. FixViewStrings must still leave its text as it is.
class FancyLabel : public QLabel
{
public:
    using QLabel::QLabel;
};

TEST_F(AlertSheetsTest, ViewStringsNameTheApplicationInPlainLabels)
{
    const QString saved = QCoreApplication::applicationName();
    // The angle brackets reveal whether the name is escaped: rich text needs &lt;Pro&gt;, while
    // plain text must keep the raw characters.
    QCoreApplication::setApplicationName(QStringLiteral("Orvo <Pro>"));
    auto *frame = new QFrame(window.get());
    // The label sits inside a frame, so a search of the window's direct children would miss it.
    auto *nested = new QLabel(QStringLiteral("Welcome to Orvo Studio"), frame);
    auto *rich = new QLabel(QStringLiteral("<b>Orvo Studio</b>"), window.get());
    auto *subclass = new FancyLabel(QStringLiteral("Orvo Studio"), window.get());
    auto *plain = new QLabel(window.get());
    plain->setTextFormat(Qt::PlainText);
    plain->setText(QStringLiteral("<Orvo Studio>"));

    FixViewStrings(window.get());
    EXPECT_EQ(nested->text(), QStringLiteral("Welcome to Orvo <Pro>"));
    EXPECT_EQ(rich->text(), QStringLiteral("<b>Orvo &lt;Pro&gt;</b>"));
    EXPECT_EQ(subclass->text(), QStringLiteral("Orvo Studio"));
    EXPECT_EQ(plain->text(), QStringLiteral("<Orvo <Pro>>"));
    QCoreApplication::setApplicationName(saved);
}

} // namespace
