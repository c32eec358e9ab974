// Stepping through an album's items: where Back and Forward lead past the dimmed items, and
// which located item the map starts from. Plain functions over item IDs (1-based); no window
// or document needed. Safe on any thread.
#pragma once

#include <QList>
#include <functional>

namespace ItemNavigator {

// The next undimmed ID from current (0: none) forward or back, wrapping round; 0 when there
// is none. dimmed[i] belongs to item i + 1.
int stepTarget(const QList<bool> &dimmed, int current, bool forward);

// The first ID from current up to count, then from 1 up to current, that isCandidate
// accepts; 0 when none does or current is below 1.
int firstFrom(int current, int count, const std::function<bool(int itemID)> &isCandidate);

} // namespace ItemNavigator
