// A test-only pause at a named point of a long operation, so that a test can kill the process
// at a known moment. ORVO_STOP_AT names the point ("import-start") and may give the pass to stop
// at ("import-placed#3": the third time the point is reached). At that point the process
// writes "stopped at NAME" to stderr and waits until it is killed. Without the variable every
// call returns at once.
#pragma once

namespace StopPoint {

void reach(const char *name);

// While one lives on a thread, the list writes reach the point "NAME-write" in the middle of
// writing the file (after the data, before the file takes its place).
class WriteScope
{
public:
    explicit WriteScope(const char *name);
    ~WriteScope();
    WriteScope(const WriteScope &) = delete;
    WriteScope &operator=(const WriteScope &) = delete;

private:
    const char *previous;
};

// Called by the list writer.
void reachInsideWrite();

} // namespace StopPoint
