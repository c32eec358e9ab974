#include "FontConfiguration.h"

#include <fontconfig/fontconfig.h>
#include <mutex>
#include <thread>

namespace {

std::mutex loaderGuard;
std::thread loader;

} // namespace

// Qt reads the same default configuration (FcInit, then the current configuration), which
// fontconfig keeps once loaded; loaded twice at once, one copy is dropped.
void FontConfiguration::startLoading()
{
    const std::lock_guard lock(loaderGuard);
    if (!loader.joinable())
        loader = std::thread([] { FcInit(); });
}

void FontConfiguration::waitUntilLoaded()
{
    const std::lock_guard lock(loaderGuard);
    if (loader.joinable())
        loader.join();
}
