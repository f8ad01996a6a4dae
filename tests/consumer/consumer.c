/* A C driver's view: create a table, install an operation, draw through it. */
#include <qzgui/qzgui.h>
#include <stdio.h>
#include <string.h>

#if QZGUI_VERSION < QZGUI_VERSION_AT(1, 0, 0)
#error "the installed version header is missing"
#endif

/* Installs paint_rect in a method table, binds that table to a window and paints a 4 by 5
   rectangle. The call must come back through the driver slot and leave 20 here for the exit status
   to be 0. */
static int painted = 0;
static void paint_rect(WindowRec w, const Rect *r)
{
    (void)w;
    painted = guiRectWidth(r) * guiRectHeight(r);
}

int main(void)
{
    MethodRec m = wm_Create();
    WindowRec w = wr_Create();
    Rect r;
    swr_winMethods(w, m);
    swm_PaintRect(m, paint_rect);
    guiSetRect(&r, 0, 0, 4, 5);
    wm_PaintRect(w, &r);
    wr_Destroy(w);
    wm_Destroy(m);
    printf("C consumer: %s painted %d pixels\n", libqzgui_version, painted);
    return painted == 20 && strcmp(libqzgui_version, QZGUI_VERSION_STRING) == 0 ? 0 : 1;
}
