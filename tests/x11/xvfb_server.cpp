/*
 * Starts an X server as a child process and learns its display number through a pipe. The
 * constructor forks, the child becomes Xvfb, and the parent reads the number up to a newline, then
 * opens a connection that it holds until destruction. Each failure leaves a message in problem_
 * and no positive pid_, which running() and the destructor go by.
 */
#include "xvfb_server.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

XvfbServer::XvfbServer(const std::string &screen)
{
    int fds[2];
    if (pipe(fds) != 0) {
        problem_ = "cannot make a pipe for Xvfb";
        return;
    }
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        problem_ = "cannot fork Xvfb";
        return;
    }
    if (pid == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        // The descriptor stays open across exec, so the server can write to it by number.
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-terminate", static_cast<char *>(nullptr));
        _exit(127);
    }
    // Without closing its own write end the parent would not see end of file when the child dies.
    close(fds[1]);
    pid_ = pid;
    // The server writes its display number once it accepts connections; end of file means it died.
    std::string number;
    char c;
    for (;;) {
        ssize_t n = read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        problem_ = "Xvfb is not installed or did not start (install the xvfb package)";
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return;
    }
    display_ = ":" + number;
    keeper_ = XOpenDisplay(display_.c_str());
    if (!keeper_) {
        problem_ = "Xvfb started but does not accept connections";
        display_.clear();
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

XvfbServer::~XvfbServer()
{
    if (keeper_)
        XCloseDisplay(keeper_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}
