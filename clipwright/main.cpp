// clipwright TASKFILE: trims, converts and merges the clips a video task file lists, printing
// one dot per percent of the run. Exit status 0 success, 255 no task file, 254 failure or
// cancel.

#include "OVideoEncoder.h"

#include <QString>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

void sigint(int)
{
    g_clipwrightCancelled = 1;
}

void Silent(void *, int, const char *, va_list) {}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 255;
    g_clipwrightCancelled = 0;
    // The application stops the tool with SIGTERM: that is a cancel too, so the clip being
    // written is removed rather than left truncated.
    struct sigaction action = {};
    action.sa_handler = sigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // Nothing on standard error, whatever a library might print.
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_callback(Silent);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }

    bool succeeded = false;
    {
        OVideoEncoder encoder;
        succeeded = encoder.runTask(QString::fromUtf8(argv[1]));
    }
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return succeeded ? 0 : 254;
}
