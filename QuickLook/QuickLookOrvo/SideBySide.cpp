#include "SideBySide.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// A dozen small pictures or the bands of one PNG gain nothing from more.
constexpr int kMostThreads = 8;

} // namespace

void SideBySide(int count, const std::function<void(int)> &work)
{
    std::atomic<int> next{0};
    const auto drain = [&] {
        for (int index = next++; index < count; index = next++)
            work(index);
    };
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    const int helpers = std::min({cores, count, kMostThreads}) - 1;
    std::vector<std::thread> threads;
    for (int i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back(drain);
        } catch (const std::system_error &) {
            break; // no thread to be had: the calling one does the rest
        }
    }
    drain();
    for (std::thread &thread : threads)
        thread.join();
}
