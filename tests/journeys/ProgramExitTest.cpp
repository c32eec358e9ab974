// The real program, started as a child on an X server of the test's own, ends when the last of
// its windows is closed, as a window manager closes windows (WM_DELETE_WINDOW), and leaves no
// process behind.
#include "TestSupport.h"
#include "VirtualDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// The child's top-level windows as the X server sees them.
class XWindows
{
public:
    // A null name makes xcb take the display from DISPLAY, so the test's server must be running
    // before this object is made. xcb_connect() returns a connection object even on failure, which
    // is why the destructor may disconnect without a check and why isConnected() has to be asked
    // before anything else.
    XWindows() : connection(xcb_connect(nullptr, nullptr)) {}
    ~XWindows() { xcb_disconnect(connection); }
    XWindows(const XWindows &) = delete;
    XWindows &operator=(const XWindows &) = delete;

    bool isConnected() const { return xcb_connection_has_error(connection) == 0; }

    // The titles of the mapped top-level windows, to say what was there instead.
    QStringList shownTitles()
    {
        QStringList titles;
        // Only direct children of the first screen's root are looked at. That finds the program's
        // windows as long as no window manager wraps them in frames of its own.
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
        if (!tree)
            return titles;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            if (isMapped(children[i]))
                titles.append(titleOf(children[i]));
        // The children array lies inside the reply, so the reply is freed only after the loop.
        // Replies of xcb belong to the caller.
        free(tree);
        return titles;
    }

    // The mapped top-level window of that title.
    std::optional<xcb_window_t> shown(const QString &title)
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
        if (!tree)
            return std::nullopt;
        // The title must match exactly, and the search stops at the first hit. The server lists
        // children from the bottom of the stack up, so of two windows with the same title the
        // lower one is returned.
        std::optional<xcb_window_t> found;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
            if (isMapped(children[i]) && titleOf(children[i]) == title)
                found = children[i];
        free(tree);
        return found;
    }

    // What a window manager sends when the user clicks the window's close button.
    void askToClose(xcb_window_t window)
    {
        xcb_client_message_event_t event;
        // The server is always sent 32 bytes of event, so the fields not set below must be zero
        // and not whatever was on the stack.
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        // In a WM_PROTOCOLS message the first word names the protocol and the second carries the
        // time.
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the event to the client that created the
        // window, which is the program under test.
        xcb_send_event(connection, false, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&event));
        // xcb only queues requests, and no reply is read here that would push this one out.
        // Without the flush the message could stay in the buffer.
        xcb_flush(connection);
    }

private:
    // A window can vanish between the tree query and this one. The reply is then null and the
    // window counts as not mapped; free() accepts the null.
    bool isMapped(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, window), nullptr);
        const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        return mapped;
    }

    // The length of 256 counts 32-bit units, so up to 1024 bytes of a title are read. The value
    // has no terminating zero, hence the explicit length. A window without the property, or one
    // already gone, has an empty title.
    QString titleOf(xcb_window_t window)
    {
        xcb_get_property_reply_t *reply =
            xcb_get_property_reply(connection,
                                   xcb_get_property(connection, false, window, atom("_NET_WM_NAME"),
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                   nullptr);
        QString title;
        if (reply)
            title = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply)),
                                      xcb_get_property_value_length(reply));
        free(reply);
        return title;
    }

    // Passing false for only_if_exists makes the server create an atom it does not know yet, so
    // XCB_ATOM_NONE comes back only when the request itself fails.
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, false, uint16_t(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    }

    xcb_connection_t *connection;
};

// A scratch home of the child's own, and no session bus: nothing of the machine's is touched.
QProcessEnvironment childEnvironment(const QTemporaryDir &home)
{
    // The rest of this process's environment is passed on, including the DISPLAY that XWindows
    // connects by. It is copied at the time of the call, so the X server has to be started first.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(".config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(".local/share"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return environment;
}

// applicationDirPath() needs a living QCoreApplication, so this is called only after SetUp() has
// made one.
QString programPath()
{
    // Built beside the tests.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/orvo-studio");
}

// The program is started on an X server of the test's own, seen through a connection of its own.
class ProgramExitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        // Started before the application and the connection are made, as the connection looks for
        // this server. A machine that cannot run one skips the tests instead of failing them.
        if (!VirtualDisplay::start(&error))
            GTEST_SKIP() << error.toStdString();
        application = std::make_unique<QCoreApplication>(argc, argv);
        xWindows = std::make_unique<XWindows>();
        ASSERT_TRUE(xWindows->isConnected());
    }

    // QCoreApplication keeps references to argc and argv, so both are members declared before it
    // and outlive it. The array of 16 holds the 15 letters of the name and its terminating zero.
    int argc = 1;
    char name[16] = "ProgramExitTest";
    char *argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> application;
    std::unique_ptr<XWindows> xWindows;
};

// One way of starting the program, with the titles of the windows it then shows. The last title is
// the window whose closing must end the program, so the list is never empty.
struct Start
{
    const char *name;
    const char *argument; // made in the scratch folder; empty for none
    QStringList closedInTurn;
};

TEST_F(ProgramExitTest, EndsWhenItsLastWindowCloses)
{
    XWindows &windows = *xWindows;
    const QString program = programPath();
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();

    const QString start = QStringLiteral("Orvo Studio");
    // Where a second window is expected, the start window is closed last, so each of these runs
    // also checks that the program outlives the first close.
    const Start starts[] = {
        {"nothing", "", {start}},
        {"an album", "Trip.album", {QStringLiteral("Trip"), start}},
        {"a picture", "sea.png", {QStringLiteral("sea.png"), start}},
        // An Albums folder in the user data folder opens the global search beside it.
        {"the search", "Albums", {QStringLiteral("Search Albums"), start}},
    };
    for (const Start &s : starts) {
        SCOPED_TRACE(s.name);
        // A new home for every start, so no run sees the settings of the one before. Declared
        // before the child, it is removed only after the QProcess is gone.
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QStringList arguments;
        const QString argument = QString::fromLatin1(s.argument);
        // "Albums" is not passed to the program: the folder only has to exist in the home. An
        // album is an empty folder with the right ending, any other name becomes a small PNG, and
        // an empty argument leaves the command line bare.
        if (argument == QLatin1String("Albums")) {
            ASSERT_TRUE(QDir().mkpath(home.filePath("Documents/Orvo User Data/Albums")));
        } else if (argument.endsWith(QLatin1String(".album"))) {
            ASSERT_TRUE(QDir().mkpath(home.filePath(argument)));
            arguments << home.filePath(argument);
        } else if (!argument.isEmpty()) {
            QImage picture(64, 48, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            ASSERT_TRUE(picture.save(home.filePath(argument), "PNG"));
            arguments << home.filePath(argument);
        }
        QProcess child;
        QProcessEnvironment environment = childEnvironment(home);
        // As root (CI) Chromium starts only without its sandbox.
        if (::geteuid() == 0)
            environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                               QStringLiteral("--no-sandbox"));
        child.setProcessEnvironment(environment);
        // The child's error output goes straight to the test's own, where it explains a failure.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(program, arguments);
        ASSERT_TRUE(child.waitForStarted());

        // All titles but the last. For {"Trip", start} this is {"Trip"}; for {start} alone it is
        // empty and the loop is skipped.
        const QStringList before = s.closedInTurn.mid(0, s.closedInTurn.size() - 1);
        for (const QString &title : before) {
            std::optional<xcb_window_t> window;
            // The wait also ends when the child does, so a crash at startup is reported at once
            // and not after the full time-out.
            ASSERT_TRUE(TestSupport::waitUntil([&] {
                window = windows.shown(title);
                return window.has_value() || child.state() == QProcess::NotRunning;
            }));
            ASSERT_TRUE(window.has_value())
                << "the window " << title.toStdString() << " came before the program ended";
            windows.askToClose(*window);
            // The state is looked at only after the window is gone; before that, a running child
            // would prove nothing.
            ASSERT_TRUE(TestSupport::waitUntil([&] { return !windows.shown(title); }));
            EXPECT_EQ(child.state(), QProcess::Running) << "a window is left";
        }
        // The splash carries the program's name too: whatever shows under the last title is
        // closed, until the program ends.
        const QString last = s.closedInTurn.last();
        bool lastShown = false;
        // Asked again on every round, since a window found under this title may be the splash and
        // the start window may come after it. waitForFinished(50) paces the rounds and notices the
        // end.
        const bool ended = TestSupport::waitUntil([&] {
            if (const std::optional<xcb_window_t> window = windows.shown(last)) {
                lastShown = true;
                windows.askToClose(*window);
            }
            return child.waitForFinished(50);
        });
        EXPECT_TRUE(lastShown) << "the program ended before " << last.toStdString() << " came";
        if (!ended) {
            // The titles are collected before the kill, while the windows still exist. Waiting
            // after the kill makes the exit status read below final; it then reports a crash exit,
            // so those checks fail as well.
            ADD_FAILURE() << "still shown: "
                          << windows.shownTitles().join(QStringLiteral(" | ")).toStdString();
            child.kill();
            child.waitForFinished();
        }
        EXPECT_TRUE(ended) << "no process is left once the last window closed";
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
    }
}

// Started as root with nothing said about Chromium's sandbox, the program turns it off itself
// before any web view, and says so.
TEST_F(ProgramExitTest, AsRootTurnsTheWebSandboxOffAndSaysSo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only as root";
    XWindows &windows = *xWindows;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = childEnvironment(home);
    // Either variable, inherited from the caller, would settle the matter of the sandbox
    // beforehand, and the program would have nothing to decide.
    environment.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(programPath(), {});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray said;
    const QString start = QStringLiteral("Orvo Studio");
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        // The error output is read here, not forwarded as in the test above. A message may arrive
        // in pieces, so the pieces are joined and the whole is searched each time.
        child.waitForReadyRead(50);
        said += child.readAllStandardError();
        return said.contains("without Chromium's sandbox") || child.state() == QProcess::NotRunning;
    })) << said.toStdString();
    EXPECT_TRUE(said.contains("QTWEBENGINE_DISABLE_SANDBOX=1")) << said.toStdString();
    // Closes whatever shows under the title until the process ends, as above. A child that does
    // not end is killed, so that it does not outlive the test.
    const bool ended = TestSupport::waitUntil([&] {
        if (const std::optional<xcb_window_t> window = windows.shown(start))
            windows.askToClose(*window);
        return child.waitForFinished(50);
    });
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    EXPECT_TRUE(ended);
}

} // namespace
