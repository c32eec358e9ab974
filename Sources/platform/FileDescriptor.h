// A file descriptor that closes itself, for code that works with the system calls directly.
#pragma once

#include <unistd.h>
#include <utility>

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : fd(fd) {}
    ~FileDescriptor() { reset(-1); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return fd; }
    void reset(int other)
    {
        if (fd >= 0)
            ::close(fd);
        fd = other;
    }
    // The descriptor, which then belongs to the caller.
    int take() { return std::exchange(fd, -1); }
    // Closes it now, so that a failure the close reports (a network disk) is seen.
    bool close() { return ::close(take()) == 0; }

private:
    int fd;
};
