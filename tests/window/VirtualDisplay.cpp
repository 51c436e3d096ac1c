#include "tests/window/VirtualDisplay.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr const char* serverProgram = "Xvfb";
constexpr int startTimeoutMs = 10000;

// Reads what Xvfb writes to -displayfd once it is ready: its display number and a newline.
std::string readDisplayNumber(int fd)
{
    std::string number;
    pollfd waitFor{fd, POLLIN, 0};
    while (poll(&waitFor, 1, startTimeoutMs) > 0)
    {
        char c = 0;
        if (read(fd, &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    return number;
}

bool isOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    for (std::size_t begin = 0, end = 0; begin <= folders.size(); begin = end + 1)
    {
        end = std::min(folders.find(':', begin), folders.size());
        if (access((folders.substr(begin, end - begin) + "/" + program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}
} // namespace

VirtualDisplay::VirtualDisplay()
{
    start();
}

VirtualDisplay::~VirtualDisplay()
{
    stop();
}

void VirtualDisplay::start()
{
    if (!isOnPath(serverProgram))
    {
        error_ = "Xvfb is not installed: scripts/setup.sh installs Debian's xvfb";
        return;
    }
    int ready[2];
    if (pipe(ready) != 0)
    {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    server = fork();
    if (server == 0)
    {
        // The server goes with the test process, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(ready[0]);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        const std::string fd = std::to_string(ready[1]);
        execlp(serverProgram, serverProgram, "-displayfd", fd.c_str(), "-screen", "0", "2560x1600x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    const auto number = server > 0 ? readDisplayNumber(ready[0]) : std::string();
    close(ready[0]);
    if (!number.empty())
    {
        name_ = ":" + number;
        return;
    }
    error_ = "Xvfb did not report a display within 10 s";
    stop();
}

void VirtualDisplay::stop()
{
    if (server <= 0)
        return;
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    server = -1;
}
