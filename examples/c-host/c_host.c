/*
 * A C host of libqzgui: it installs no error service of its own, so host errors raised by the
 * library long-jump to the host's error-return point (the sigjmp_buf at utGetSetjmpData()).
 * It draws through the reference raster driver, provokes an error in a repaint and in a
 * callback, and carries on drawing. Exit status 0 when everything behaved as documented.
 */
#define _POSIX_C_SOURCE 200809L
#include "raster_driver.h"

#include <setjmp.h>
#include <stdio.h>
#include <string.h>

/* Runs step with this frame as the error-return point; 1 when a host error arrived here. The
 * previous point and exception function are put back either way. */
static int run_protected(void (*step)(void *), void *data)
{
    unsigned char saved[UT_SETJMP_DATA_SIZE];
    utExceptionFcn previous;
    volatile int failed = 0;

    memcpy(saved, utGetSetjmpData(), sizeof saved);
    previous = utSetExceptionFcn(utLongjmpFcn);
    if (sigsetjmp(*(sigjmp_buf *)utGetSetjmpData(), 1) == 0)
        step(data);
    else
        failed = 1;
    utSetExceptionFcn(previous);
    memcpy(utGetSetjmpData(), saved, sizeof saved);
    return failed;
}

static int g_problems = 0;

static void check(int ok, const char *what)
{
    printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++g_problems;
}

static void paint(WindowRec w, int32_t left, int32_t top, double red, double green, double blue)
{
    Rect r;
    ColorPtr color = create_ColorPtrFromRGB(red, green, blue);
    guiSetRect(&r, left, top, left + 10, top + 10);
    wm_SetFGColorPtr(w, color);
    wm_PaintRect(w, &r);
    wm_SetFGColorPtr(w, NULL);
    destroy_ColorPtr(color);
}

/* The repaint handler: draws, then fails the way a real one might. */
static void failing_repaint(WindowRec w)
{
    paint(w, 20, 0, 0.0, 1.0, 0.0);
    nyErrMsgTxt("repaint failed");
}

static void expose(void *w) { wm_ExposeFcn((WindowRec)w); }

/* The interpreter function a user-interface callback runs. */
static int failing_callback(void *user, int nargout, nyArray **result, int nargin, nyArray **argv)
{
    (void)user, (void)nargout, (void)result, (void)nargin, (void)argv;
    nyErrMsgTxt("callback failed");
    return 0;
}

struct MakeCallback {
    nyArray *value;
    MCallback *made;
};

/* Holds nothing of its own: the error jumps past this frame, so the value is freed by main. */
static void make_callback(void *data)
{
    struct MakeCallback *m = (struct MakeCallback *)data;
    m->made = MatrixToMCallback(m->value);
}

int main(void)
{
    MethodRec methods = raster_create_methods();
    WindowRec w = raster_create_window(methods, 64, 32, 72.0);
    MCallback *callback;
    struct MakeCallback make;

    paint(w, 0, 0, 1.0, 0.0, 0.0);
    check(raster_get_pixel(w, 5, 5) == raster_pack_rgb(1.0, 0.0, 0.0), "drew a red square");

    swm_ExposeFcn(methods, failing_repaint);
    wm_CauseExpose(w);
    check(run_protected(expose, w) == 1, "the repaint error reached the error-return point");
    check(strcmp(qz_host_error_message(), "repaint failed") == 0, "with its message");
    check(wm_IsExposePending(w) == 0, "and no repaint is left pending");
    check(utGetExceptionFcn() == NULL, "the exception function is the host's again");

    qz_interp_register_function("on_click", failing_callback, NULL);
    callback = StringToMCallback("on_click");
    check(ExecuteMCallback(callback, NULL, NULL) == 1, "a failing callback reports failure and returns");
    DestroyMCallback(callback);

    make.value = nyCreateDoubleScalar(3.0); /* not a string, handle or cell */
    make.made = NULL;
    check(run_protected(make_callback, &make) == 1 && make.made == NULL,
          "an unsupported callback value raised a host error");
    printf("      message: %s\n", qz_host_error_message());
    nyDestroyArray(make.value);

    paint(w, 40, 10, 0.0, 0.0, 1.0);
    check(raster_get_pixel(w, 45, 15) == raster_pack_rgb(0.0, 0.0, 1.0), "carried on drawing");
    check(raster_get_pixel(w, 25, 5) == raster_pack_rgb(0.0, 1.0, 0.0), "the repaint drew before failing");

    qz_interp_register_function("on_click", NULL, NULL);
    raster_destroy_window(w);
    wm_Destroy(methods);
    return g_problems == 0 ? 0 : 1;
}
