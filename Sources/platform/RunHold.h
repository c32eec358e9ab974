// What a run keeps beside the user's files while it works (a hidden copy on its way to the
// Desktop, an upload's resized photos) is held by it: an advisory lock on the file or folder
// itself while the object lives, which the kernel drops when the process ends, however it ends.
// The sweep at the next run or start then removes only what no running program holds.
// Safe on any thread.
#pragma once

#include <QString>
#include <functional>

class RunHold
{
public:
    RunHold() = default;
    ~RunHold();
    RunHold(const RunHold &) = delete;
    RunHold &operator=(const RunHold &) = delete;

    // Makes the folder path (which must not exist) and holds it; false (errno set) when it
    // cannot be made or held, and then nothing of it stays.
    bool makeFolder(const QString &path);
    // Holds the open file or folder fd (the object closes it); false for fd -1.
    bool adopt(int fd);
    int fd() const { return held; }

    // Removes every entry of folder whose name isOurs accepts and that no run holds. A link
    // is none of a run's own: it is left alone.
    static void removeUnheld(const QString &folder,
                             const std::function<bool(const QString &name)> &isOurs);

private:
    int held = -1;
};
