// Windows drawn through the method table of a driver (see surface.h), and toolbars whose buttons
// hold callback objects of the library.
#include <cstring>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "ndarray.h"
#include "raster_driver.h"
#include "surface.h"

namespace {

// Backs the Python Window and Toolbar classes. A Window opens one driver surface, checks arguments
// from Python, then sets state or draws through the wm_ calls; it owns the colors its method table
// points to, so new ones are installed before old ones are destroyed. A Toolbar owns tool records
// whose userData holds a library callback, which press runs with an event dictionary. Both
// destructors take the library lock themselves. window_of gives other bindings the handle behind a
// Python window, or that of a lazily made default window for None.
int32_t checked_side(int v, const char *what)
{
    if (v < 1 || v > 32767) throw py::value_error(std::string(what) + " must lie in 1 to 32767");
    return v;
}

double unit(double v, const char *what)
{
    // Negated so that NaN is refused as well.
    if (!(v >= 0.0 && v <= 1.0)) throw py::value_error(std::string(what) + " intensities must lie in 0 to 1");
    return v;
}

// A ColorPtr from an (r, g, b) triple in 0 to 1, or null for None.
ColorPtr color_of(py::handle rgb, const char *what)
{
    // Null stands for no color: markers passes it on to the window, while set_color refuses it.
    if (rgb.is_none()) return nullptr;
    auto d = qzpy::small_array<double>(rgb);
    if (d.size() != 3) throw py::value_error(std::string(what) + " must be (r, g, b)");
    // The three range checks run as arguments, before anything is allocated, so a bad intensity
    // leaks nothing.
    ColorPtr c = create_ColorPtrFromRGB(unit(d.data()[0], what), unit(d.data()[1], what), unit(d.data()[2], what));
    if (!c) throw std::bad_alloc();
    return c;
}

// Owns the driver window, its method table and up to three colors. Copying is disabled because two
// copies would destroy the same handles twice.
class Window {
public:
    Window(int width, int height, double dpi, const std::string &driver, const std::string &path)
    {
        // Arguments are checked before the surface opens: the destructor does not run when a
        // constructor throws, so nothing may be held by then.
        checked_side(width, "width");
        checked_side(height, "height");
        if (!(dpi >= 1.0 && dpi <= 10000.0)) throw py::value_error("dpi must lie in 1 to 10000");
        d_ = qzpy::open_surface(qzpy::surface_named(driver), width, height, dpi, path);
        win_ = d_.win;
    }
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;
    ~Window()
    {
        // Python can destroy the object outside any bound method, so the lock is taken here and
        // not left to the locked() bindings.
        qzpy::LibraryLock lock;
        // Clears the library's current window if it is this one, which would otherwise be left
        // pointing at a destroyed window.
        if (get_current_Window() == win_) set_current_Window(nullptr);
        // The cache is detached and destroyed while win_ still exists, since both wm_ calls need
        // the window.
        DeviceFontCache cache = wm_GetFontCache(win_);
        wm_SetFontCache(win_, nullptr);
        uiDestroyDeviceFontCache(cache);
        qzpy::close_surface(d_);
        // Colors go last because the method table holds pointers to them until close_surface has
        // destroyed it. Colors that were not set are passed as null.
        for (ColorPtr c : {fg_, face_, edge_}) destroy_ColorPtr(c);
    }

    int width() const { return d_.width; }
    int height() const { return d_.height; }
    bool finish() { return qzpy::finish_surface(d_); }
    double dpi() const { return wm_PixelWidthPerIn(win_); }
    WindowRec get() const { return win_; }

    void set_color(py::handle rgb)
    {
        ColorPtr c = color_of(rgb, "color");
        if (!c) throw py::value_error("color must be (r, g, b)");
        // The window gets the new color first; only then does replace destroy the old one, so the
        // table does not point at freed memory in between.
        wm_SetFGColorPtr(win_, c);
        replace(fg_, c);
    }
    void set_line(int width, int type)
    {
        // Both values are checked before either is set, so a bad type leaves the line width as it
        // was.
        if (width < 0 || width > 1000) throw py::value_error("line width must lie in 0 to 1000");
        if (type < 0 || type > 4) throw py::value_error("line type must lie in 0 to 4");
        wm_SetLineWidth(win_, width, 0);
        wm_SetLineType(win_, type);
    }
    void fill_rect(py::handle box, bool frame)
    {
        auto d = qzpy::small_array<double>(box);
        if (d.size() != 4) throw py::value_error("rect must be (left, top, right, bottom)");
        Rect r;
        // Order is left, top, right, bottom, unlike the (top, left, bottom, right) rects of the
        // polygon functions.
        guiSetRect(&r, qzpy::checked_coord(d.data()[0], "rect"), qzpy::checked_coord(d.data()[1], "rect"),
                   qzpy::checked_coord(d.data()[2], "rect"), qzpy::checked_coord(d.data()[3], "rect"));
        if (frame)
            wm_FrameRect(win_, &r);
        else
            wm_PaintRect(win_, &r);
    }
    void polyline(py::handle points)
    {
        auto v = qzpy::checked_vertices(points, "points", 2);
        wm_PolyLine(win_, v.data(), static_cast<int32_t>(v.shape(0)), 0);
    }
    void markers(py::handle points, int type, double size, py::handle face, py::handle edge)
    {
        auto p = qzpy::small_array<double>(points);
        if (p.ndim() != 2 || p.shape(1) != 2) throw py::value_error("points must have shape (n, 2)");
        if (type < 0 || type > MarkerNone) throw py::value_error("marker type must lie in 0 to 13");
        if (!(size >= 0.0 && size <= 1000.0)) throw py::value_error("marker size must lie in 0 to 1000 points");
        // Keeps three numbers per point within int32_t: 715827882 points make 2147483646 values.
        if (p.shape(0) > INT32_MAX / 3) throw py::value_error("too many points");
        // Each marker takes three doubles: x, y and a third left at 0. Points (5, 7) and (9, 2)
        // become 5, 7, 0, 9, 2, 0.
        std::vector<double> records(static_cast<size_t>(3 * p.shape(0)), 0.0);
        for (py::ssize_t i = 0; i < p.shape(0); ++i) {
            for (int k = 0; k < 2; ++k) {
                double c = p.data()[2 * i + k];
                // NaN fails this test too, so it cannot reach the driver as a position.
                if (!(c >= -32768.0 && c <= 32767.0)) throw py::value_error("points must lie in -32768 to 32767");
                records[static_cast<size_t>(3 * i + k)] = c;
            }
        }
        ColorPtr f = color_of(face, "face");
        ColorPtr e;
        // f is not yet held by a member, so a bad edge value would leak it without this handler.
        try {
            e = color_of(edge, "edge");
        } catch (...) {
            destroy_ColorPtr(f);
            throw;
        }
        // Type, size and colors are window state that the draw call below relies on, so they are
        // set first. They stay in force after the call.
        wm_SetLineMarker(win_, type);
        wm_SetMarkerSize(win_, size);
        wm_SetLineMarkerFillColor(win_, f);
        wm_SetLineMarkerFrameColor(win_, e);
        // The window now points at f and e, so the previous colors can be destroyed. Either may be
        // null, for None.
        replace(face_, f);
        replace(edge_, e);
        wm_DrawMarkers(win_, records.data(), static_cast<int32_t>(p.shape(0)));
    }
    void text(int x, int y, py::handle s, const std::string &font, double size, int halign, int valign)
    {
        std::string t = qzpy::latin1(s);
        if (!(size > 0.0 && size <= 1000.0)) throw py::value_error("font size must lie in 0 to 1000 points");
        if (halign < 0 || halign > 2 || valign < 0 || valign > 3) throw py::value_error("alignment out of range");
        // A temporary record that carries the name and size to uiSetWindowFont. It is destroyed on
        // both paths below, whether that call returns or throws.
        FontRec *f = create_font();
        font_set_name(f, font.c_str());
        font_set_size(f, size);
        font_set_units(f, QZ_UNITS_POINTS);
        try {
            uiSetWindowFont(win_, f);
        } catch (...) {
            destroy_font(f);
            throw;
        }
        destroy_font(f);
        // Alignment and position are window state that wm_DrawString works from, so both come
        // before it. A coordinate out of range raises before any text is drawn.
        wm_SetTextAlignment(win_, halign, valign);
        wm_MoveTo(win_, qzpy::checked_coord(x, "x"), qzpy::checked_coord(y, "y"));
        wm_DrawString(win_, t.c_str());
    }
    void blit(py::handle pixels, int x, int y, py::handle mask)
    {
        py::array a = qzpy::checked_array<uint32_t>(pixels, "pixels", 2);
        // With both sides capped at 32767, the casts to int32_t below lose nothing.
        if (a.shape(0) > 32767 || a.shape(1) > 32767) throw py::value_error("pixels is larger than a window");
        auto px = qzpy::c_order<uint32_t>(a);
        // Declared outside the branch so that the storage behind mp is still alive when the blit
        // runs.
        py::array_t<uint8_t, py::array::c_style> mk;
        const uint8_t *mp = nullptr;
        const int32_t bw = static_cast<int32_t>(a.shape(1)), bh = static_cast<int32_t>(a.shape(0));
        if (!mask.is_none()) {
            py::array m = qzpy::checked_array<uint8_t>(mask, "mask", 2);
            if (m.shape(0) != a.shape(0) || m.shape(1) != a.shape(1)) throw py::value_error("mask must have the shape of pixels");
            mk = qzpy::c_order<uint8_t>(m);
            mp = mk.data();
        }
        Rect dest;
        // Right and bottom lie one past the last pixel: x = 10 with 4 columns gives 10 to 14. The
        // size equals that of the block, so pixels map one to one.
        guiSetRect(&dest, qzpy::checked_coord(x, "x"), qzpy::checked_coord(y, "y"), x + bw, y + bh);
        qzpy::blit_surface(d_, px.data(), mp, bw, bh, &dest);
    }
    // The canvas through the driver's GetImageTrueColor, which every pixel driver here has.
    py::array pixels() const
    {
        // Checked first, because pdf and svg surfaces have no canvas to read.
        if (!qzpy::has_pixels(d_.kind)) throw py::value_error("a vector window has no pixels");
        // A new array of (height, width), rows first; the driver writes into its memory directly,
        // so later drawing does not change it.
        py::array_t<uint32_t> out({height(), width()});
        Rect all;
        guiSetRect(&all, 0, 0, width(), height());
        if (!wm_GetImageTrueColor(win_, reinterpret_cast<intptr_t>(&all), reinterpret_cast<intptr_t>(out.mutable_data())))
            throw py::value_error("the driver gives no pixels");
        return out;
    }
    py::array rgba() const
    {
        // pixels() raises for a vector window, and so this method does too.
        py::array_t<uint32_t> px = pixels();
        py::array_t<uint8_t> out({height(), width(), 4});
        const uint32_t *p = px.data();
        uint8_t *o = out.mutable_data();
        for (py::ssize_t i = 0; i < px.size(); ++i) {
            // Shifts bring each channel to the low byte and the cast drops the rest: 0x00FF8040
            // becomes 255, 128, 64. The canvas holds no alpha, so the fourth byte is set to
            // opaque.
            o[4 * i] = static_cast<uint8_t>(p[i] >> 16);
            o[4 * i + 1] = static_cast<uint8_t>(p[i] >> 8);
            o[4 * i + 2] = static_cast<uint8_t>(p[i]);
            o[4 * i + 3] = 255;
        }
        return out;
    }

private:
    // The table keeps pointers to the colors it was given: the old one goes once replaced.
    static void replace(ColorPtr &slot, ColorPtr c)
    {
        // Call this only after c has been given to the window. c must not be the color already in
        // slot, which would be destroyed and then stored again.
        destroy_ColorPtr(slot);
        slot = c;
    }
    qzpy::DriverWindow d_;
    // A copy of d_.win for the drawing calls; d_ remains the owner.
    WindowRec win_ = nullptr;
    // Null until first set. Each is the color last given to the window for that role.
    ColorPtr fg_ = nullptr, face_ = nullptr, edge_ = nullptr;
};

// Push and toggle buttons; each tool record's user field holds the button's callback object.
class Toolbar {
public:
    Toolbar() : bar_(AllocateQZ_Toolbar()) {}
    Toolbar(const Toolbar &) = delete;
    Toolbar &operator=(const Toolbar &) = delete;
    ~Toolbar()
    {
        // As for Window, destruction can come from Python outside a locked binding.
        qzpy::LibraryLock lock;
        for (Tool &t : tools_) {
            // The callback is read through the record, so it has to be destroyed before release
            // frees that record.
            DestroyMCallback(callback(t));
            release(t);
        }
        DeallocateQZ_Toolbar(bar_);
    }

    size_t add(const std::string &label, py::handle cb, bool toggle)
    {
        qzpy::ArrayPtr value(qzpy::to_ny(cb));
        MCallback *mc = MatrixToMCallback(value.get());
        if (!mc) throw std::bad_alloc();
        // The record starts null so that the handler below can release t even when the allocation
        // itself threw.
        Tool t{label, toggle, false, nullptr};
        try {
            if (toggle) {
                QZ_TogglebuttonTool *r = AllocateQZ_TogglebuttonTool();
                // This is where the callback is attached; callback() finds it again through the
                // same field.
                r->userData = mc;
                t.record = r;
            } else {
                QZ_PushbuttonTool *r = AllocateQZ_PushbuttonTool();
                r->userData = mc;
                t.record = r;
            }
            // Kept inside the try because growing the vector can throw, and t would then still own
            // the record and the callback.
            tools_.push_back(t);
        } catch (...) {
            // Releasing the record leaves the callback alone, so mc is destroyed separately.
            release(t);
            DestroyMCallback(mc);
            throw;
        }
        // Buttons are not removed one by one, so an index stays valid for the life of the toolbar.
        return tools_.size() - 1;
    }
    // Runs the button's callback with obj as the callback object; True when it failed.
    bool press(size_t index, py::handle obj)
    {
        Tool &t = at(index);
        // Flipped before the event is built, so the callback sees the new state: the first press
        // reports True. The flip stays even if the callback fails.
        if (t.toggle) t.state = !t.state;
        py::dict event;
        event["button"] = t.label;
        event["index"] = index;
        // Push buttons have no state, so their event lacks this key.
        if (t.toggle) event["state"] = t.state;
        qzpy::ArrayPtr o(qzpy::to_ny(obj)), e(qzpy::to_ny(event));
        // t is not used once the callback runs. This matters because a callback that adds a button
        // can move the vector's storage.
        return ExecuteMCallback(callback(t), o.get(), e.get()) != 0;
    }
    std::vector<std::string> labels() const
    {
        std::vector<std::string> out;
        for (const Tool &t : tools_) out.push_back(t.label);
        return out;
    }
    bool state(size_t index) { return at(index).state; }
    py::object callback_value(size_t index)
    {
        // a owns the converted matrix until to_py has made the Python value from it.
        qzpy::ArrayPtr a(MCallbackToMatrix(callback(at(index))));
        return qzpy::to_py(a.get());
    }

private:
    // Copies share the record pointer and have no destructor to free it; the Toolbar destructor
    // releases the ones held in tools_.
    struct Tool {
        std::string label;
        bool toggle;
        bool state;
        // A QZ_TogglebuttonTool when toggle is true, otherwise a QZ_PushbuttonTool. toggle must
        // not change after creation, or the casts below would pick the wrong type.
        void *record;
    };
    // Frees the tool record (null accepted); the callback it holds is not the record's.
    static void release(const Tool &t)
    {
        if (t.toggle)
            DeallocateQZ_TogglebuttonTool(static_cast<QZ_TogglebuttonTool *>(t.record));
        else
            DeallocateQZ_PushbuttonTool(static_cast<QZ_PushbuttonTool *>(t.record));
    }
    static MCallback *callback(const Tool &t)
    {
        return static_cast<MCallback *>(t.toggle ? static_cast<QZ_TogglebuttonTool *>(t.record)->userData
                                                 : static_cast<QZ_PushbuttonTool *>(t.record)->userData);
    }
    Tool &at(size_t index)
    {
        // The reference returned is good only until the next add, which may reallocate tools_.
        if (index >= tools_.size()) throw py::index_error("no button " + std::to_string(index));
        return tools_[index];
    }
    QZ_Toolbar *bar_;
    // In the order added; a button's index is its position here.
    std::vector<Tool> tools_;
};

// Made on the first window_of(None) and kept until _release_default_window. As a raw pointer it is
// not destroyed by itself at process exit.
Window *g_default = nullptr;

} // namespace

namespace qzpy {

WindowRec window_of(py::handle window)
{
    if (window.is_none()) {
        // One pixel at 72 dpi is the smallest window the constructor accepts; raster requires the
        // empty path.
        if (!g_default) g_default = new Window(1, 1, 72.0, "raster", "");
        return g_default->get();
    }
    if (!py::isinstance<Window>(window)) throw py::type_error("window must be a qzgui.Window or None");
    // The handle is borrowed: it is good only while the Python Window lives.
    return window.cast<const Window &>().get();
}

void register_window(py::module_ &m)
{
    // Runs before the Window class is registered, so it is done by the time Python can create a
    // window.
    raster_install_ws_layer();
    // Property getters are wrapped in py::cpp_function so that locked() attaches to the getter
    // itself.
    py::class_<Window>(m, "Window", "A window of a driver: 'raster' (an in-memory 0x00RRGGBB canvas) or, when "
                                   "the cairo driver is built, 'cairo' (an image surface), 'pdf' or 'svg' (files "
                                   "at path, complete after finish()).")
        .def(py::init<int, int, double, const std::string &, const std::string &>(), py::arg("width"),
             py::arg("height"), py::arg("dpi") = 72.0, py::arg("driver") = "raster", py::arg("path") = "", qzpy::locked())
        .def("finish", &Window::finish, "Ends a pdf or svg window's file; True when it was written.", qzpy::locked())
        .def_property_readonly("width", py::cpp_function(&Window::width, qzpy::locked()))
        .def_property_readonly("height", py::cpp_function(&Window::height, qzpy::locked()))
        .def_property_readonly("dpi", py::cpp_function(&Window::dpi, qzpy::locked()))
        .def("set_color", &Window::set_color, py::arg("rgb"), "Foreground color (r, g, b) in 0 to 1.", qzpy::locked())
        .def("set_line", &Window::set_line, py::arg("width") = 1, py::arg("type") = 0,
             "Line width in pixels and type: 0 solid, 1 dashed, 2 dotted, 3 dash-dot, 4 none.", qzpy::locked())
        .def("fill_rect", [](Window &w, py::handle r) { w.fill_rect(r, false); }, py::arg("rect"),
             "Paints (left, top, right, bottom) in the foreground color.", qzpy::locked())
        .def("frame_rect", [](Window &w, py::handle r) { w.fill_rect(r, true); }, py::arg("rect"), qzpy::locked())
        .def("polyline", &Window::polyline, py::arg("points"), "Connects (n, 2) points with lines.", qzpy::locked())
        .def("markers", &Window::markers, py::arg("points"), py::arg("type") = MarkerCircle, py::arg("size") = 6.0,
             py::arg("face") = py::none(), py::arg("edge") = py::make_tuple(0.0, 0.0, 0.0),
             "Draws a marker of the type and size (points) at each of the (n, 2) points.", qzpy::locked())
        .def("text", &Window::text, py::arg("x"), py::arg("y"), py::arg("text"), py::arg("font") = "Helvetica",
             py::arg("size") = 10.0, py::arg("halign") = 0, py::arg("valign") = 0,
             "Draws text at (x, y) in a device font fitted to the AFM metrics of font.", qzpy::locked())
        .def("blit", &Window::blit, py::arg("pixels"), py::arg("x") = 0, py::arg("y") = 0, py::arg("mask") = py::none(),
             "Copies (h, w) uint32 0x00RRGGBB pixels to (x, y); pixels whose mask byte is 0 are skipped.", qzpy::locked())
        .def("pixels", &Window::pixels, "A copy of the canvas, (height, width) uint32 0x00RRGGBB.", qzpy::locked())
        .def("rgba", &Window::rgba, "A copy of the canvas as (height, width, 4) uint8 RGBA.", qzpy::locked());

    py::class_<Toolbar>(m, "Toolbar", "Push and toggle buttons whose callbacks run through the library.")
        .def(py::init<>(), qzpy::locked())
        .def("add_button", &Toolbar::add, py::arg("label"), py::arg("callback"), py::arg("toggle") = false,
             "Adds a button with a callback value (see qzgui.Callback); returns its index.", qzpy::locked())
        .def("press", &Toolbar::press, py::arg("index"), py::arg("obj") = py::none(),
             "Runs the button's callback as fn(obj, event, *extra); True when it failed.", qzpy::locked())
        .def("state", &Toolbar::state, py::arg("index"), qzpy::locked())
        .def("callback", &Toolbar::callback_value, py::arg("index"), qzpy::locked())
        .def_property_readonly("labels", py::cpp_function(&Toolbar::labels, qzpy::locked()))
        .def("__len__", [](const Toolbar &t) { return t.labels().size(); }, qzpy::locked());
    m.def("drivers", &qzpy::driver_names, "The drivers a Window can use in this build.", qzpy::locked());
    m.def("pack_rgb", &raster_pack_rgb, py::arg("red"), py::arg("green"), py::arg("blue"),
          "Intensities packed as the raster canvas stores them (0x00RRGGBB).", qzpy::locked());
    m.def("_release_default_window", [] {
        // Deleting null does nothing, so this may be called when no default exists. Resetting the
        // pointer lets a later window_of(None) make a new window.
        delete g_default;
        g_default = nullptr;
    }, qzpy::locked());
}

} // namespace qzpy
