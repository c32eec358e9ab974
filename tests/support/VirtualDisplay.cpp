#include "VirtualDisplay.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int kDisplayFd = 3;

QString startServer()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return QStringLiteral("no pipe: %1").arg(errno);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        return QStringLiteral("no fork: %1").arg(errno);
    if (child == 0) {
        // The server must not outlive a test that is killed by its time-out.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        ::dup2(fds[1], kDisplayFd);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1600x1200x24", "-nolisten",
                 "tcp", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // Xvfb writes the display number it took, then a line end, once it accepts clients.
    QByteArray number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number.append(c);
    ::close(fds[0]);
    bool ok = false;
    number.toInt(&ok);
    if (!ok)
        return QStringLiteral("Xvfb did not start");
    qputenv("DISPLAY", ":" + number);
    qputenv("QT_QPA_PLATFORM", "xcb");
    return {};
}

} // namespace

bool VirtualDisplay::start(QString *error)
{
    static const QString failure = startServer();
    if (error)
        *error = failure;
    return failure.isEmpty();
}
