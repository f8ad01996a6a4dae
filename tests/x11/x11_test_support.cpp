/*
 * Gives tests that draw in real X windows shared servers, resource counts, and a way to bring
 * client and server into step and read pixels back. map_and_wait ends in settle, so when it
 * returns the window is mapped and its queued events have been dispatched; grab then reads what
 * was drawn. The servers sit in a static map, one for each screen string.
 */
#include "x11_test_support.h"

#include <X11/Xlib.h>
#ifdef QZ_X11_HAVE_XRES
#include <X11/extensions/XRes.h>
#endif


XvfbServer *shared_xvfb(const std::string &screen)
{
    static std::map<std::string, std::unique_ptr<XvfbServer>> servers;
    auto &slot = servers[screen];
    if (!slot)
        slot.reset(new XvfbServer(screen));
    return slot.get();
}

bool client_resources(Display *dpy, std::map<std::string, long> *out)
{
    out->clear();
#ifdef QZ_X11_HAVE_XRES
    int event_base, error_base, count = 0;
    XResType *types = nullptr;
    if (!XResQueryExtension(dpy, &event_base, &error_base))
        return false;
    // Any identifier of this connection's range names the client.
    if (!XResQueryClientResources(dpy, XAllocID(dpy), &count, &types))
        return false;
    // Types with a zero count are left out, so a type that was used and emptied again does not
    // make two snapshots differ.
    for (int i = 0; i < count; ++i) {
        char *name = XGetAtomName(dpy, types[i].resource_type);
        if (types[i].count)
            (*out)[name ? name : "?"] = types[i].count;
        if (name)
            XFree(name);
    }
    XFree(types);
    return true;
#else
    (void)dpy;
    return false;
#endif
}

void settle(X11Display *display)
{
    XSync(x11_xdisplay(display), False);
    x11_process_events(display);
}

void map_and_wait(X11Display *display, WindowRec w)
{
    Display *dpy = x11_xdisplay(display);
    wm_ShowWindow(w);
    XEvent e;
    // Without a window manager the server maps the window at once and says so.
    do {
        // This blocks, and takes only structure events of this window; Expose events stay queued
        // for settle.
        XWindowEvent(dpy, x11_window_id(w), StructureNotifyMask, &e);
    } while (e.type != MapNotify);
    settle(display);
}

std::vector<uint32_t> grab(WindowRec w)
{
    int32_t width = x11_width(w), height = x11_height(w);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0xDEADBEEFu);
    Rect r;
    guiSetRect(&r, 0, 0, width, height);
    EXPECT_EQ(wm_GetImageTrueColor(w, reinterpret_cast<intptr_t>(&r), reinterpret_cast<intptr_t>(pixels.data())), 1);
    return pixels;
}
