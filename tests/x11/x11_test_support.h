// Helpers of the X11 driver tests: a connection to a private Xvfb, mapped windows, the server's
// count of this client's resources, and reading a window back.
#pragma once

// GoogleTest first: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include "x11_driver.h"
#include "xvfb_server.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Skips the current test when the server is not running.
#define QZ_REQUIRE_XVFB(server)                                                                  \
    do {                                                                                         \
        if (!(server) || !(server)->running())                                                   \
            GTEST_SKIP() << "no X server for the X11 driver tests: "                             \
                         << ((server) ? (server)->problem() : std::string("not started"));       \
    } while (0)

// One Xvfb per screen description for the whole test program, started on first use.
XvfbServer *shared_xvfb(const std::string &screen);

// The server's resources of this connection, by type name (null map when X-Resource is absent).
bool client_resources(Display *dpy, std::map<std::string, long> *out);

// Shows the window and waits until the server has mapped it; the Expose events it produces are
// dispatched and the repaint they ask for is run.
void map_and_wait(X11Display *display, WindowRec w);

// Dispatches events until the server has answered everything sent so far.
void settle(X11Display *display);

// The window's pixels as 0x00RRGGBB, rows of its width.
std::vector<uint32_t> grab(WindowRec w);
