/*
 * Runs window-modal sheets and message-box alerts against a real application object and a visible
 * parent window. The handlers append the codes they receive to a list, so comparing it with a
 * one-element list catches a wrong code as well as a second call. Closing a sheet or pressing a
 * button reports the code before the call returns, while an alert requested on another thread
 * appears once the main thread processes its events. No event loop runs here, so the tests deliver
 * queued calls and deferred deletions themselves.
 */
#include "platform/ui/Sheet.h"

#include "platform/ui/Alerts.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

// The application object is shared by the suite because Qt allows one at a time; the window is new
// for each test.
class SheetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Static because QApplication keeps a reference to argc and to the argv array for as long
        // as it lives.
        static int argc = 1;
        static char name[] = "SheetTest";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    // Ends the application after the last test's window is gone, not during static destruction,
    // when Qt's own globals may already be going away.
    static void TearDownTestSuite() { app.reset(); }
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        window->show();
    }
    void TearDown() override
    {
        // The window goes first and takes its child dialogs along; deletions that were merely
        // posted are then carried out, so nothing leaks into the next test.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static inline std::unique_ptr<QApplication> app;
    std::unique_ptr<QWidget> window;
};

TEST_F(SheetTest, SheetEndsOnceWithItsReturnCode)
{
    struct Case
    {
        const char *name;
        std::function<void(Sheet &)> close;
        int expected;
    };
    // accept, reject and the close box map to the two fixed codes, while a code given to endSheet,
    // here 7, passes through as it is.
    const Case cases[] = {
        {"accept is OK", [](Sheet &s) { s.accept(); }, Sheet::OK},
        {"reject is Cancel", [](Sheet &s) { s.reject(); }, Sheet::Cancel},
        {"close box is Cancel", [](Sheet &s) { s.close(); }, Sheet::Cancel},
        {"own code", [](Sheet &s) { s.endSheet(7); }, 7},
    };
    for (const Case &c : cases) {
        auto *sheet = new Sheet;
        QList<int> codes;
        sheet->beginSheet(window.get(), [&codes](int code) { codes.append(code); });
        EXPECT_TRUE(sheet->isSheetOpen()) << c.name;
        EXPECT_TRUE(sheet->isVisible()) << c.name;
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal) << c.name;
        // The sheet was created without a parent, so beginSheet itself has to attach it to the
        // window.
        EXPECT_EQ(sheet->parentWidget(), window.get()) << c.name;
        c.close(*sheet);
        sheet->endSheet(99); // a second end reaches no handler
        EXPECT_EQ(codes, QList<int>{c.expected}) << c.name;
        EXPECT_FALSE(sheet->isSheetOpen()) << c.name;
        EXPECT_FALSE(sheet->isVisible()) << c.name;
        // Ending a sheet hides it but leaves the object alive, as the checks above rely on; it is
        // deleted here before codes, which its handler refers to, goes out of scope.
        delete sheet;
    }
}

TEST_F(SheetTest, AnyDialogCanBeShownAsASheet)
{
    // QDialog's own result codes go in and the sheet codes must come out, for a dialog that is not
    // derived from Sheet.
    const std::pair<QDialog::DialogCode, int> cases[] = {{QDialog::Accepted, Sheet::OK},
                                                         {QDialog::Rejected, Sheet::Cancel}};
    for (const auto &[result, expected] : cases) {
        QDialog dialog;
        QList<int> codes;
        Sheet::beginSheetForDialog(&dialog, window.get(),
                                   [&codes](int code) { codes.append(code); });
        EXPECT_TRUE(dialog.isVisible());
        dialog.done(result);
        // Finishing the dialog a second time must not call the handler again.
        dialog.done(result);
        EXPECT_EQ(codes, QList<int>{expected}) << result;
    }
}

TEST_F(SheetTest, AlertButtonsGiveTheirIndex)
{
    struct Case
    {
        const char *name;
        QStringList buttons;
        int press; // -1: Escape
        int expected;
    };
    // The expected value is the position in the button list, whatever the label says. Escape
    // counts as position 1 when there are two buttons, and an empty list still yields one button
    // at position 0.
    const Case cases[] = {
        {"default button", {"Continue", "Cancel"}, 0, 0},
        {"second button", {"Continue", "Cancel"}, 1, 1},
        {"third button", {"Save", "Cancel", "Discard"}, 2, 2},
        {"escape picks the second", {"Continue", "Cancel"}, -1, 1},
        {"no buttons given: one OK", {}, 0, 0},
    };
    for (const Case &c : cases) {
        QList<int> codes;
        QMessageBox *box = Alerts::beginSheet(
            {Alerts::Style::Warning, QStringLiteral("Title"), QStringLiteral("Message"), c.buttons},
            window.get(), [&codes](int code) { codes.append(code); });
        // Asserted because box is dereferenced from here on.
        ASSERT_EQ(Alerts::openAlerts(window.get()), QList<QMessageBox *>{box}) << c.name;
        // An empty list gives qMax(1, 0) = 1, the OK button put in by default.
        EXPECT_EQ(box->buttons().size(), qMax(1, int(c.buttons.size()))) << c.name;
        EXPECT_EQ(box->windowModality(), Qt::WindowModal) << c.name;
        // reject() is what QDialog calls for the Escape key.
        if (c.press < 0)
            box->reject();
        else
            ASSERT_TRUE(Alerts::pressButton(box, c.press)) << c.name;
        EXPECT_EQ(codes, QList<int>{c.expected}) << c.name;
        // An answered alert leaves the list at once, before its deferred deletion is delivered on
        // the next line.
        EXPECT_TRUE(Alerts::openAlerts().isEmpty()) << c.name;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_FALSE(Alerts::pressButton(nullptr, 0));
}

TEST_F(SheetTest, AlertAskedForOnAJobThreadOpensOnTheMainThread)
{
    QList<int> codes;
    // Starts as a non-null marker that is not dereferenced, so the null seen later must have been
    // returned by beginSheet.
    QMessageBox *returned = reinterpret_cast<QMessageBox *>(1);
    QWidget *target = window.get();
    std::thread job([&] {
        returned = Alerts::beginSheet(
            {Alerts::Style::Critical, QStringLiteral(" "), QStringLiteral("from a job"), {}},
            target, [&codes](int code) { codes.append(code); });
    });
    // The join lets the main thread read returned without a race. No events have been processed
    // yet, so the alert is still just a queued request.
    job.join();
    EXPECT_EQ(returned, nullptr);
    EXPECT_TRUE(Alerts::openAlerts().isEmpty());
    // Delivers the queued request; the box is created here, on the main thread.
    QCoreApplication::processEvents();
    const QList<QMessageBox *> open = Alerts::openAlerts(window.get());
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open.first()->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(open.first()->informativeText(), QStringLiteral("from a job"));
    ASSERT_TRUE(Alerts::pressButton(open.first(), 0));
    EXPECT_EQ(codes, QList<int>{0});

    // A window closed before the main thread gets to the alert: no alert at all.
    auto doomed = std::make_unique<QWidget>();
    // The plain pointer is taken while the window exists, and the thread passes it on without
    // owning it.
    QWidget *doomedPointer = doomed.get();
    std::thread late([doomedPointer] {
        Alerts::beginSheet(
            {Alerts::Style::Critical, QStringLiteral(" "), QStringLiteral("late"), {}},
            doomedPointer);
    });
    late.join();
    // The order matters: the request is already queued when the window dies, and processing events
    // afterwards must notice that the target is gone.
    doomed.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Alerts::openAlerts().isEmpty());
}

TEST_F(SheetTest, AlertTextsArePlain)
{
    // Holds markup, an entity and format placeholders, so treating it as rich text or as a format
    // string would change what the user sees.
    const QString message = QStringLiteral("<b>x</b>.jpg: 50% %d %@ &amp;");
    QMessageBox *box = Alerts::beginSheet(
        {Alerts::Style::Critical, QStringLiteral("<i>T</i>"), message, {}}, window.get());
    EXPECT_EQ(box->informativeText(), message);
    EXPECT_EQ(box->text(), QStringLiteral("<i>T</i>"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    // The getters return the source text even when it is drawn as rich text, so the labels that
    // draw it are examined as well.
    int plainLabels = 0;
    for (QLabel *label : box->findChildren<QLabel *>()) {
        if (label->text() == message || label->text() == QStringLiteral("<i>T</i>")) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            ++plainLabels;
        }
    }
    // One label for the title and one for the message; the count also fails the test if the loop
    // matched nothing.
    EXPECT_EQ(plainLabels, 2);
    // This alert was opened without a handler, and pressing its button must work all the same.
    ASSERT_TRUE(Alerts::pressButton(box, 0));
}

} // namespace
