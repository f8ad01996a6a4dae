/* The viewer's toolbar: push buttons kept in the library's toolbar records, each running an
 * MCallback command when clicked. */
#ifndef QZ_VIEWER_TOOLBAR_H
#define QZ_VIEWER_TOOLBAR_H

#include "qzgui/qzgui.h"

#define TOOLBAR_MAX 8
#define TOOLBAR_HEIGHT 28

typedef struct ToolSpec {
    const char *label;
    const char *command; /* the callback's command text */
} ToolSpec;

typedef struct Toolbar {
    QZ_Toolbar *record;
    QZ_PushbuttonTool *tools[TOOLBAR_MAX];
    int count;
    /* The window records the colors it is given, so they live as long as the toolbar. */
    ColorPtr face, edge, ink;
    FontRec *font;
} Toolbar;

/* Makes one button per ToolSpec entry (at most TOOLBAR_MAX). */
void toolbar_create(Toolbar *tb, const ToolSpec *specs, int count);
/* After the last window the toolbar was drawn in is gone. */
void toolbar_destroy(Toolbar *tb);
/* Places the buttons in a row from (left, top) and draws them. */
void toolbar_draw(Toolbar *tb, WindowRec w, int32_t left, int32_t top);
/* The button under (x, y) as last drawn, or -1. */
int toolbar_hit(const Toolbar *tb, int32_t x, int32_t y);
const char *toolbar_label(const Toolbar *tb, int index);
/* Runs the button's callback: 1 when it raised an error (which goes no further), else 0. */
int toolbar_run(Toolbar *tb, int index);

#endif
