// The extension module qzgui._qzgui: installs the Python host services into the library at
// import and registers the wrappers.
#include "binding.h"

PYBIND11_MODULE(_qzgui, m)
{
    m.doc() = "libqzgui bound to Python and NumPy";
    m.attr("version") = libqzgui_version;
    qzpy::register_errors(m);
    qzpy::register_arrays(m);
    qzpy::register_interp(m);
    qzpy::register_capture(m);
    qzpy::register_host_state(m);
    qzpy::register_callbacks(m);
    qzpy::register_color(m);
    qzpy::register_image(m);
    qzpy::register_poly(m);
    qzpy::register_text(m);
    qzpy::register_markers(m);
    qzpy::register_bmp(m);
    qzpy::register_window(m);
    qzpy::register_nogil(m);
    qzpy::register_x11(m);
}
