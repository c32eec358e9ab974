// Independent parts of a preview (decoding its pictures, compressing bands of its PNG) done on
// a few threads at once.
#pragma once

#include <functional>

// Calls work(0) .. work(count - 1), each once, on up to eight threads, the calling one among
// them; returns when all are done. Works that touch the same data must not run side by side.
void SideBySide(int count, const std::function<void(int)> &work);
