/* Toolbar buttons: the library's push-button records carry the viewer's button (label, callback,
 * place); a click runs the callback through ExecuteMCallback, which keeps its errors. */
#include "toolbar.h"

#include <string.h>

/* Keeps each button's label, callback and rectangle in a Button attached to the userData of a
   library push-button record. Creation fills in the label and callback, drawing computes the
   rectangles, and hit testing reads them back, so a button cannot be hit before the first draw.
   The index a hit returns then selects the label to show or the callback to run. */
typedef struct Button {
    const char *label;
    MCallback *callback;
    Rect place;
} Button;

/* The index is not checked: it must be in 0..count-1, since the slots past count hold null. */
static Button *button_of(const Toolbar *tb, int i) { return (Button *)tb->tools[i]->userData; }

void toolbar_create(Toolbar *tb, const ToolSpec *specs, int count)
{
    int i;
    memset(tb, 0, sizeof *tb);
    tb->record = AllocateQZ_Toolbar();
    /* Buttons keep the order of specs, so a button's index equals its entry's index; the viewer's
       self test relies on this. */
    for (i = 0; i < count && i < TOOLBAR_MAX; ++i) {
        Button *b = (Button *)utCallocWithCheck(1, sizeof(Button));
        QZ_PushbuttonTool *tool = AllocateQZ_PushbuttonTool();
        /* Only the pointer is kept, so the label text must outlive the toolbar. */
        b->label = specs[i].label;
        b->callback = StringToMCallback(specs[i].command);
        tool->userData = b;
        tb->tools[tb->count++] = tool;
    }
    tb->record->userData = tb;
    tb->face = create_ColorPtrFromRGB(0.88, 0.9, 0.95);
    tb->edge = create_ColorPtrFromRGB(0.3, 0.3, 0.4);
    tb->ink = create_ColorPtrFromRGB(0.05, 0.05, 0.2);
    tb->font = create_font();
    font_set_name(tb->font, "Helvetica");
    font_set_size(tb->font, 10.0);
}

void toolbar_destroy(Toolbar *tb)
{
    int i;
    for (i = 0; i < tb->count; ++i) {
        /* The Button is reachable only through its record, so it is released first, and its
           callback before it. */
        Button *b = button_of(tb, i);
        DestroyMCallback(b->callback);
        utFree(b);
        DeallocateQZ_PushbuttonTool(tb->tools[i]);
    }
    DeallocateQZ_Toolbar(tb->record);
    destroy_ColorPtr(tb->face);
    destroy_ColorPtr(tb->edge);
    destroy_ColorPtr(tb->ink);
    destroy_font(tb->font);
    memset(tb, 0, sizeof *tb);
}

void toolbar_draw(Toolbar *tb, WindowRec w, int32_t left, int32_t top)
{
    int i;
    int32_t x = left;
    /* Set before the loop because the button widths come from measuring the labels in this font. */
    uiSetWindowFont(w, tb->font);
    for (i = 0; i < tb->count; ++i) {
        Button *b = button_of(tb, i);
        /* Leaves 10 pixels on each side of the label. A 60-pixel label makes an 80-pixel button,
           and with the gap of 8 the next one starts 88 pixels further right. */
        int32_t width = wm_StringWidth(w, b->label) + 20;
        guiSetRect(&b->place, x, top, x + width, top + TOOLBAR_HEIGHT);
        wm_SetFGColorPtr(w, tb->face);
        wm_PaintRect(w, &b->place);
        wm_SetFGColorPtr(w, tb->edge);
        wm_SetLineWidth(w, 1, 0);
        wm_FrameRect(w, &b->place);
        wm_SetFGColorPtr(w, tb->ink);
        wm_SetTextAlignment(w, 1, 2);
        wm_MoveTo(w, x + width / 2, top + TOOLBAR_HEIGHT / 2);
        wm_DrawString(w, b->label);
        /* Puts the alignment back so that text drawn later, such as the viewer's status line,
           starts at its own point. The ink color and font stay set and that line uses them too. */
        wm_SetTextAlignment(w, 0, 0);
        x += width + 8;
    }
}

int toolbar_hit(const Toolbar *tb, int32_t x, int32_t y)
{
    int i;
    for (i = 0; i < tb->count; ++i) {
        const Rect *r = &button_of(tb, i)->place;
        /* Right and bottom edges are exclusive: a button from 8 to 88 takes x = 8..87, and the gap
           after it belongs to no button. */
        if (x >= r->left && x < r->right && y >= r->top && y < r->bottom)
            return i;
    }
    return -1;
}

const char *toolbar_label(const Toolbar *tb, int index) { return button_of(tb, index)->label; }

int toolbar_run(Toolbar *tb, int index) { return ExecuteMCallback(button_of(tb, index)->callback, 0, 0); }
