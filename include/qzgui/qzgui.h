/* The whole public interface of libqzgui. */
#ifndef QZGUI_QZGUI_H
#define QZGUI_QZGUI_H

#include "qzgui/host.h"
#include "qzgui/geo.h"
#include "qzgui/color.h"
#include "qzgui/wm.h"
#include "qzgui/font.h"
#include "qzgui/image.h"
#include "qzgui/poly.h"
#include "qzgui/support.h"
#include "qzgui/callback.h"

#endif /* QZGUI_QZGUI_H */
