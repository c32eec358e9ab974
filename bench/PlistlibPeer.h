// Python's plistlib as the peer of our data list: load a list, save what it loaded the way
// ours saves (a temporary file beside the list, flushed to disk, renamed over it, the folder
// flushed), and say whether two lists load equal. Header only.
#pragma once

#include "BenchSupport.h"

namespace Bench {

// Requests: ["load", PATH], ["save", PATH], ["same", PATH, OTHER]; load and save count the
// items of the list loaded last, same counts 1 for lists that load equal.
inline std::unique_ptr<PeerProcess> plistlibPeer()
{
    return pythonPeer(QStringLiteral(R"PY(
import os, plistlib
loaded = None
def work(action, path, other=""):
    global loaded
    if action == "load":
        with open(path, "rb") as f:
            loaded = plistlib.load(f)
    elif action == "save":
        temporary = os.path.join(os.path.dirname(path), ".peer-" + os.path.basename(path))
        with open(temporary, "wb") as f:
            plistlib.dump(loaded, f)
            f.flush()
            os.fsync(f.fileno())
        os.rename(temporary, path)
        folder = os.open(os.path.dirname(path), os.O_RDONLY)
        os.fsync(folder)
        os.close(folder)
    else:
        with open(path, "rb") as a, open(other, "rb") as b:
            return int(plistlib.load(a) == plistlib.load(b))
    return len(loaded["Items"])
)PY"));
}

} // namespace Bench
