/* Callbacks: reference-counted callback objects run through the host interpreter. */
#ifndef QZGUI_CALLBACK_H
#define QZGUI_CALLBACK_H

#include "qzgui/host.h"

QZ_BEGIN_DECLS

QZ_END_DECLS

#endif /* QZGUI_CALLBACK_H */
