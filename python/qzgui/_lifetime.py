"""Releases what the library holds of Python before the interpreter goes away."""

import atexit

from . import _qzgui


@atexit.register
def _release():
    _qzgui._release_host()
    _qzgui._release_default_window()
    _qzgui.clear_callback_error()
