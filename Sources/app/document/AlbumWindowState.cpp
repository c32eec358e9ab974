/*
 * Moves the window's size and drawer between the album's Head and the live window. One table pairs
 * each Head key with a member, and both read and write loop over it, so the two directions cannot
 * drift apart. At opening the path is read, then applyTo; at saving it is of, then write.
 */
#include "app/document/AlbumWindowState.h"

#include "app/document/AlbumWindow.h"
#include "store/DataListHandle.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>

namespace {

// Pairs a Head key with a pointer to a member, so a new int setting needs only its member and one
// row.
struct Key
{
    const char *name;
    int AlbumWindowState::*value;
};
constexpr Key kKeys[] = {
    {"_Browser.WindowX", &AlbumWindowState::windowX},
    {"_Browser.WindowY", &AlbumWindowState::windowY},
    {"_Browser.WindowWidth", &AlbumWindowState::windowWidth},
    {"_Browser.WindowHeight", &AlbumWindowState::windowHeight},
    {"_Browser.ShowDrawer", &AlbumWindowState::showDrawer},
    {"_Browser.DrawerWidth", &AlbumWindowState::drawerWidth},
    {"_Browser.SelectedExtraTab", &AlbumWindowState::selectedExtraTab},
};

} // namespace

AlbumWindowState AlbumWindowState::read(const DataListHandle &list)
{
    AlbumWindowState state;
    for (const Key &key : kKeys)
        state.*key.value = DataListHandle::leadingInteger(list.getHead(QLatin1String(key.name)));
    return state;
}

void AlbumWindowState::write(DataListHandle &list) const
{
    for (const Key &key : kKeys)
        list.setHeadToValue(QLatin1String(key.name), QString::number(this->*key.value));
}

AlbumWindowState AlbumWindowState::of(const AlbumWindow &window)
{
    AlbumWindowState state;
    // The origin is taken with the frame but the size without it, because resize in applyTo sets
    // the inner size. Storing the frame's size would make the window grow at each opening.
    const QRect frame = window.frameGeometry();
    state.windowX = frame.x();
    state.windowY = frame.y();
    state.windowWidth = window.width();
    state.windowHeight = window.height();
    state.showDrawer = window.isDrawerOpen() ? 1 : 0;
    state.drawerWidth = window.drawerContentWidth();
    // Stored 1-based so that 0 can mean none kept: tab 2 is stored as 3, and the -1 of an empty
    // tab widget as 0.
    state.selectedExtraTab = window.tabViewExtra()->currentIndex() + 1;
    return state;
}

void AlbumWindowState::applyTo(AlbumWindow &window) const
{
    // A size saved on a larger screen is cut to this one, so that the whole window is seen.
    const QSize size =
        windowWidth > 0 && windowHeight > 0 ? QSize(windowWidth, windowHeight) : window.size();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window.resize(size.boundedTo(screen->availableGeometry().size()));
    else
        window.resize(size);
    // A width of 0 means none was kept; passing it on would clamp it to the minimum of 240 instead
    // of leaving the drawer as it is.
    if (drawerWidth != 0)
        window.setDrawerContentWidth(drawerWidth);
    window.setDrawerOpen(showDrawer != 0);
    if (selectedExtraTab > 0 && selectedExtraTab <= AlbumWindow::ExtraTabCount)
        window.tabViewExtra()->setCurrentIndex(selectedExtraTab - 1);
}
