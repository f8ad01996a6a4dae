"""libqzgui from Python: host services over Python objects, NumPy wrappers of the image, color,
text and marker operations, callbacks that run Python code, and a small figure API."""

from ._qzgui import (  # noqa: F401
    HostError,
    Callback,
    ColorTable,
    Window,
    Toolbar,
    version,
    vmquant,
    dither,
    fast_quantize,
    resample,
    extract_submatrix,
    pack_image,
    fill_interp_poly,
    draw_interp_poly,
    warp_triangle,
    afm_font_name,
    afm_font_index,
    string_width,
    string_kerning,
    string_width_points,
    string_width_dpi,
    string_height_points,
    string_descent_points,
    marker_outline,
    marker_hit,
    pack_rgb,
    drivers,
    register_function,
    clear_functions,
    workspace,
    set_terminated,
    last_callback_error,
    clear_callback_error,
    last_callback_output,
    set_run_mode,
    post_request,
    callback_object,
    set_callback_object,
    host_state,
)
from ._qzgui import (  # noqa: F401
    MARKER_PLUS, MARKER_CIRCLE, MARKER_ASTERISK, MARKER_POINT, MARKER_CROSS, MARKER_SQUARE,
    MARKER_DIAMOND, MARKER_TRIANGLE_DOWN, MARKER_TRIANGLE_UP, MARKER_TRIANGLE_RIGHT,
    MARKER_TRIANGLE_LEFT, MARKER_PENTAGRAM, MARKER_HEXAGRAM, MARKER_NONE,
)
from . import _qzgui  # noqa: E402
if hasattr(_qzgui, "X11View"):  # built with the X11 driver
    from ._qzgui import X11View  # noqa: F401
from .bmp import BmpImage, read_bmp  # noqa: F401
from .figure import Figure  # noqa: F401
from .png import write_png  # noqa: F401
from . import _lifetime  # noqa: F401
