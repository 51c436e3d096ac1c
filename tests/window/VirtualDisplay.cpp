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
constexpr int firstDisplayNumber = 90;
constexpr int displayNumbersToTry = 100;

// Reads what Xvfb writes to -displayfd once it is ready: its display number and a newline. Empty
// when Xvfb closed the pipe without one (it exits: the display was taken) or when it stayed silent
// for the whole time allowed, which `timedOut` tells apart.
std::string readDisplayNumber(int fd, bool& timedOut)
{
    std::string number;
    pollfd waitFor{fd, POLLIN, 0};
    timedOut = true;
    while (poll(&waitFor, 1, startTimeoutMs) > 0)
    {
        timedOut = false;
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
    // Never display 0: a GUI process without DISPLAY (JUCE's in-process tests, running beside these)
    // falls back to ":0.0", and would lose its connection when this server stops. A number another
    // window test took already makes Xvfb exit at once, so the next one is tried.
    for (int number = firstDisplayNumber; number < firstDisplayNumber + displayNumbersToTry && error_.empty();
         ++number)
        if (startOn(number))
            return;
    if (error_.empty())
        error_ = "Xvfb found no free display from :" + std::to_string(firstDisplayNumber);
}

bool VirtualDisplay::startOn(int number)
{
    int ready[2];
    if (pipe(ready) != 0)
    {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return false;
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
        const std::string display = ":" + std::to_string(number);
        const std::string fd = std::to_string(ready[1]);
        execlp(serverProgram, serverProgram, display.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
               "2560x1600x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    bool timedOut = false;
    const auto reported = server > 0 ? readDisplayNumber(ready[0], timedOut) : std::string();
    close(ready[0]);
    if (!reported.empty())
    {
        name_ = ":" + reported;
        return true;
    }
    // A server that stayed silent has hung rather than found the display taken: trying on would
    // only wait again.
    if (timedOut)
        error_ = "Xvfb did not report a display within 10 s";
    stop();
    return false;
}

void VirtualDisplay::stop()
{
    if (server <= 0)
        return;
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    server = -1;
}
