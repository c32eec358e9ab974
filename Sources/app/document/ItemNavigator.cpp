/*
 * Picks the next item ID by walking a ring of IDs that start at 1, wrapping once at the end; 0
 * means nothing suitable was found.
 */
#include "app/document/ItemNavigator.h"

#include <algorithm>

namespace ItemNavigator {

int stepTarget(const QList<bool> &dimmed, int current, bool forward)
{
    const int n = int(dimmed.size());
    auto undimmed = [&](int itemID) { return itemID >= 1 && itemID <= n && !dimmed[itemID - 1]; };
    if (n == 0)
        return 0;
    if (forward) {
        const int start = current > 0 ? current + 1 : 1;
        for (int itemID = start; itemID <= n; ++itemID)
            if (undimmed(itemID))
                return itemID;
        // The wrap includes the current item, so a sole undimmed item is its own target. With item
        // 2 of 3 dimmed, a step forward from 3 gives 1.
        for (int itemID = 1; itemID <= std::min(current, n); ++itemID)
            if (undimmed(itemID))
                return itemID;
        return 0;
    }
    // Without a current item the backward walk starts at the last one and already covers all, so
    // it needs no wrap.
    const int start = current > 0 ? current - 1 : n;
    for (int itemID = start; itemID >= 1; --itemID)
        if (undimmed(itemID))
            return itemID;
    if (current > 0)
        for (int itemID = n; itemID >= current; --itemID)
            if (undimmed(itemID))
                return itemID;
    return 0;
}

// Unlike stepTarget, this tests the current item first: from 3 of 5 the order is 3, 4, 5, 1, 2.
int firstFrom(int current, int count, const std::function<bool(int itemID)> &isCandidate)
{
    if (current < 1)
        return 0;
    for (int itemID = current; itemID <= count; ++itemID)
        if (isCandidate(itemID))
            return itemID;
    for (int itemID = 1; itemID < current; ++itemID)
        if (isCandidate(itemID))
            return itemID;
    return 0;
}

} // namespace ItemNavigator
