/* A host drawing through the installed cairo driver: one filled rectangle on an image surface. */
#include <cairo_driver.h>
#include <stdio.h>

/* Paints a red rectangle through the driver and reads back two pixels: (5, 5) lies between 2 and
   10 and must be red, (12, 12) lies beyond and must be white. Teardown goes from window to method
   table to fonts. */
int main(void)
{
    MethodRec m;
    WindowRec w;
    Rect r;
    uint32_t inside, outside;
    qzcairo_install_ws_layer();
    m = qzcairo_create_methods();
    w = qzcairo_create_image_window(m, 16, 16, 72.0);
    if (!w)
        return 1;
    set_current_Window(w);
    wm_SetFGColor(w, (intptr_t)qzcairo_pack_rgb(1.0, 0.0, 0.0));
    guiSetRect(&r, 2, 2, 10, 10);
    wm_PaintRect(w, &r);
    inside = qzcairo_get_pixel(w, 5, 5);
    outside = qzcairo_get_pixel(w, 12, 12);
    set_current_Window(0);
    qzcairo_destroy_window(w);
    wm_Destroy(m);
    qzcairo_release_fonts();
    printf("cairo consumer: inside %06x, outside %06x\n", (unsigned)inside, (unsigned)outside);
    return inside == 0xFF0000u && outside == 0xFFFFFFu ? 0 : 1;
}
