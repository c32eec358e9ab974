// What the waypoint and track list holders share: the list, a count of the changes made
// since it was loaded, and the handler every change calls (the table refreshes, the album is
// marked as changed). One thread at a time: the main thread, or a job while the album is busy.
#pragma once

#include <functional>
#include <optional>
#include <utility>

template <typename List> class GPSListHolder
{
public:
    const List &list() const { return _list; }
    // Replaces the list (a missing list gives an empty one) without counting as a change.
    void loadPlistFile(std::optional<List> list)
    {
        _list = list ? std::move(*list) : List();
        if (changed)
            changed();
    }
    // Grows on every change of the list after loadPlistFile.
    int changeCount() const { return _changeCount; }
    void setChangedHandler(std::function<void()> handler) { changed = std::move(handler); }

protected:
    void setList(List list)
    {
        _list = std::move(list);
        listChanged();
    }
    void listChanged()
    {
        ++_changeCount;
        if (changed)
            changed();
    }

    List _list;

private:
    int _changeCount = 0;
    std::function<void()> changed;
};
