// An on-screen view of a figure through the X11 driver: the figure's canvas under a toolbar
// strip whose buttons press the figure's toolbar. Built only with the X11 driver.
#include "binding.h"

#ifdef QZGUI_PY_HAVE_X11
#include <pybind11/stl.h>

#include <map>
#include <string>
#include <vector>

#include "x11_driver.h"

namespace {

// Shows a figure in an X window and turns clicks on its button strip into toolbar presses. The
// constructor opens the display, creates the window and registers it in g_views, through which the
// static driver callbacks find their view again. process() handles the queued events: an expose
// event leads to paint(), a button event to pressed(), which presses the figure's button, records
// the outcome and paints again. Python errors raised in these callbacks wait in error_ until
// process() raises them. After close() the methods that need the window raise a value error.
const int32_t kStrip = 26, kButton = 90;

class X11View;
// The driver's callbacks receive only a window, so this map leads back to the view. An entry lasts
// from the window's creation until close(), and the pointers are not owning.
std::map<WindowRec, X11View *> g_views;

class X11View {
public:
    X11View(py::object figure, const std::string &title) : figure_(std::move(figure))
    {
        // The size is read before the display is opened, so a Python error here leaves no driver
        // resource to release.
        width_ = figure_.attr("width").cast<int32_t>();
        height_ = figure_.attr("height").cast<int32_t>();
        display_ = x11_open(nullptr, 0);
        if (!display_) throw py::value_error("cannot open the X display (is DISPLAY set?)");
        x11_install_ws_layer();
        methods_ = x11_create_methods();
        swm_ExposeFcn(methods_, on_expose);
        swm_ButtondownFcn(methods_, on_button);
        win_ = x11_create_window(display_, methods_, width_, height_ + kStrip, title.c_str());
        if (!win_) {
            // A constructor that throws gets no destructor call, so the methods and the display
            // are released by hand here.
            wm_Destroy(methods_);
            x11_close(display_);
            throw py::value_error("cannot create an X window");
        }
        // Registered, and given its font below, before the window is shown, so that an expose
        // callback finds both the view and something to draw its labels with.
        g_views[win_] = this;
        font_ = create_font();
        font_set_name(font_, "Helvetica");
        font_set_size(font_, 10.0);
        wm_ShowWindow(win_);
        XFlush(x11_xdisplay(display_));
    }
    X11View(const X11View &) = delete;
    X11View &operator=(const X11View &) = delete;
    ~X11View()
    {
        // Python can drop the last reference outside a bound call that carries qzpy::locked(), so
        // the destructor takes the library lock itself.
        qzpy::LibraryLock lock;
        close();
    }

    void close()
    {
        // A null win_ marks a closed view, which makes a second close(), or the destructor after
        // an explicit one, do nothing.
        if (!win_) return;
        g_views.erase(win_);
        // The library's current window must not go on naming a window that is about to be
        // destroyed.
        if (get_current_Window() == win_) set_current_Window(nullptr);
        DeviceFontCache cache = wm_GetFontCache(win_);
        // Detached from the window before it is destroyed, so the window never holds a dead cache.
        wm_SetFontCache(win_, nullptr);
        uiDestroyDeviceFontCache(cache);
        // The window goes before the methods it was created with, and the display both depend on
        // goes after them.
        x11_destroy_window(win_);
        wm_Destroy(methods_);
        x11_close(display_);
        destroy_font(font_);
        win_ = nullptr;
    }
    bool is_open() const { return win_ != nullptr; }

    // Handles every queued event; a Python error of a button press is raised here afterwards.
    int process()
    {
        check_open();
        int n = x11_process_events(display_);
        XFlush(x11_xdisplay(display_));
        if (error_) {
            // Moving out leaves error_ null, so an error is raised once and the next process()
            // starts without one. The event count is lost in that case, though the events have
            // been handled.
            py::object e = std::move(error_);
            PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(e.ptr())), e.ptr());
            throw py::error_already_set();
        }
        return n;
    }
    // A click as the X server delivers it (XSendEvent), for scripts and tests without a user.
    void click(int x, int y)
    {
        check_open();
        XEvent e{};
        e.xbutton.type = ButtonPress;
        e.xbutton.window = x11_window_id(win_);
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.button = Button1;
        e.xbutton.same_screen = True;
        XSendEvent(x11_xdisplay(display_), x11_window_id(win_), False, ButtonPressMask, &e);
        // Waits until the server has handled the request, so a following process() can find the
        // event. The click itself presses nothing until then.
        XSync(x11_xdisplay(display_), False);
    }
    void repaint()
    {
        check_open();
        paint();
        XFlush(x11_xdisplay(display_));
    }
    // Hands out the list that pressed() appends to, not a copy, so a caller who keeps it sees
    // later presses too.
    py::list presses() const { return presses_; }
    py::array pixels() const
    {
        check_open();
        // Rows come first, as in an image: a 400 by 300 figure gives an array of shape (326, 400).
        py::array_t<uint32_t> out({height_ + kStrip, width_});
        Rect all;
        guiSetRect(&all, 0, 0, width_, height_ + kStrip);
        if (!wm_GetImageTrueColor(win_, reinterpret_cast<intptr_t>(&all), reinterpret_cast<intptr_t>(out.mutable_data())))
            throw py::value_error("the X server gives no pixels");
        return out;
    }

private:
    void check_open() const
    {
        if (!win_) throw py::value_error("the view is closed");
    }
    void color(double r, double g, double b) { wm_SetFGColor(win_, x11_window_pack_rgb(win_, r, g, b)); }

    void paint()
    {
        std::vector<std::string> labels = figure_.attr("toolbar").attr("labels").cast<std::vector<std::string>>();
        Rect strip;
        guiSetRect(&strip, 0, 0, width_, kStrip);
        color(0.85, 0.85, 0.85);
        wm_PaintRect(win_, &strip);
        uiSetWindowFont(win_, font_);
        wm_SetTextAlignment(win_, 1, 2);
        for (size_t i = 0; i < labels.size(); ++i) {
            Rect b;
            const int32_t left = static_cast<int32_t>(i) * kButton;
            // Each button is inset by 2 pixels within its 90-pixel slot: button 1 starts at 90,
            // spans 92 to 178, and has its label placed at (135, 13).
            guiSetRect(&b, left + 2, 2, left + kButton - 2, kStrip - 2);
            color(0.97, 0.97, 0.97);
            wm_PaintRect(win_, &b);
            color(0.3, 0.3, 0.3);
            wm_FrameRect(win_, &b);
            wm_MoveTo(win_, left + kButton / 2, kStrip / 2);
            wm_DrawString(win_, labels[i].c_str());
        }
        // The figure's canvas, repacked for the display's visual.
        py::array_t<uint32_t> px = figure_.attr("pixels")();
        std::vector<uint32_t> packed(static_cast<size_t>(px.size()));
        const uint32_t *p = px.data();
        // Each canvas pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7;
        // 0xFF8000 becomes 1.0, about 0.502 and 0.0 before packing.
        for (size_t i = 0; i < packed.size(); ++i)
            packed[i] = x11_window_pack_rgb(win_, ((p[i] >> 16) & 255) / 255.0, ((p[i] >> 8) & 255) / 255.0,
                                            (p[i] & 255) / 255.0);
        x11_blit(win_, packed.data(), nullptr, width_, height_, 0, kStrip);
    }

    void pressed(int32_t x, int32_t y)
    {
        // Clicks on the canvas below the strip are ignored.
        if (y >= kStrip || x < 0) return;
        // Whole slots count, gaps included: x = 100 gives 100 / 90 = 1, the second button. Slots
        // past the last label are rejected next.
        size_t index = static_cast<size_t>(x / kButton);
        if (index >= py::len(figure_.attr("toolbar").attr("labels"))) return;
        // If the press raises instead of returning, nothing is recorded or repainted, and
        // guarded() keeps the error.
        bool failed = figure_.attr("press")(index).cast<bool>();
        presses_.append(py::make_tuple(index, failed));
        paint();
    }

    static void on_expose(WindowRec w)
    {
        auto it = g_views.find(w);
        if (it != g_views.end()) it->second->guarded([&] { it->second->paint(); });
    }
    static void on_button(WindowRec w, intptr_t event)
    {
        auto it = g_views.find(w);
        if (it == g_views.end()) return;
        // The point packs x in the low 16 bits and y in the high ones: 0x000A0064 is x = 100, y =
        // 10.
        int32_t p = wm_get_event_point(w, event);
        it->second->guarded([&] { it->second->pressed(p & 0xFFFF, (p >> 16) & 0xFFFF); });
    }
    // Python errors stay on this side of the driver until process() returns.
    template <class F> void guarded(F body)
    {
        try {
            body();
        } catch (py::error_already_set &e) {
            // The first error wins; later ones from the same round of events are dropped.
            if (!error_) error_ = e.value();
        } catch (py::builtin_exception &e) {
            // Exceptions such as a failed cast are not Python errors yet. Setting the error and
            // fetching it at once gives an exception object to store and leaves Python's error
            // indicator clear.
            e.set_error();
            py::error_already_set err;
            if (!error_) error_ = err.value();
        }
    }

    py::object figure_;
    int32_t width_ = 0, height_ = 0;
    X11Display *display_ = nullptr;
    MethodRec methods_ = nullptr;
    WindowRec win_ = nullptr;
    FontRec *font_ = nullptr;
    // Null while no error is waiting.
    py::object error_;
    py::list presses_;
};

} // namespace
#endif

namespace qzpy {

void register_x11(py::module_ &m)
{
#ifdef QZGUI_PY_HAVE_X11
    py::class_<X11View>(m, "X11View", "A figure and its toolbar shown in an X window (the X11 driver).")
        .def(py::init<py::object, const std::string &>(), py::arg("figure"), py::arg("title") = "qzgui",
             qzpy::locked())
        .def("process", &X11View::process, "Handles the queued events; returns how many.", qzpy::locked())
        .def("click", &X11View::click, py::arg("x"), py::arg("y"), "Sends a click to the window.", qzpy::locked())
        .def("repaint", &X11View::repaint, "Shows the figure's canvas again.", qzpy::locked())
        .def("pixels", &X11View::pixels, "The window's pixels, toolbar strip included.", qzpy::locked())
        .def("close", &X11View::close, qzpy::locked())
        .def_property_readonly("open", &X11View::is_open)
        .def_property_readonly("presses", &X11View::presses, "(button, failed) of each press so far.");
    // Exported so that scripts can work out where to click: the middle of button i is at x = 90 *
    // i + 45, y = 13.
    m.attr("TOOLBAR_STRIP") = kStrip;
    m.attr("TOOLBAR_BUTTON") = kButton;
#else
    (void)m;
#endif
}

} // namespace qzpy
