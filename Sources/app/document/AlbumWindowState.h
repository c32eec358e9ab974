// The album window's size and drawer as the album keeps them in its Head (`_Browser.*`):
// one key table, read when the album opens and written when it is saved. A plain value;
// reading and writing the window is main thread only.
#pragma once

class AlbumWindow;
class DataListHandle;

struct AlbumWindowState
{
    int windowX = 0;
    int windowY = 0;
    int windowWidth = 0;
    int windowHeight = 0;
    int showDrawer = 0;
    int drawerWidth = 0;
    int selectedExtraTab = 0; // 1-based; 0: none kept

    // Every key of the table from the Head; a missing or unreadable value reads as 0.
    static AlbumWindowState read(const DataListHandle &list);
    void write(DataListHandle &list) const;

    // The window as it stands (its frame's origin, its own size).
    static AlbumWindowState of(const AlbumWindow &window);
    // Sizes the window (when both sides are kept), its drawer and extra tab; the window's
    // place is the caller's.
    void applyTo(AlbumWindow &window) const;

    friend bool operator==(const AlbumWindowState &, const AlbumWindowState &) = default;
};
