// A private Xvfb for one test program: started on a display number the server picks itself
// (-displayfd), stopped when the object goes. Tests skip when it cannot start.
#pragma once

#include <string>
#include <sys/types.h>

struct _XDisplay;

class XvfbServer {
public:
    // screen: Xvfb's -screen 0 argument, e.g. "1280x1024x24".
    explicit XvfbServer(const std::string &screen);
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    bool running() const { return pid_ > 0 && !display_.empty(); }
    // ":N", for XOpenDisplay.
    const std::string &display() const { return display_; }
    // Why the server is not running, for the skip message.
    const std::string &problem() const { return problem_; }

private:
    pid_t pid_ = -1;
    // Held open for the server's lifetime: the server ends with its last client (-terminate), so
    // it does not outlive a test program that dies.
    _XDisplay *keeper_ = nullptr;
    std::string display_;
    std::string problem_;
};
