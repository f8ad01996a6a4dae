/* Pixel blocks: BlitTrue32 puts packed pixels with XPutImage, or through a shared-memory segment
 * when the server offers one; masked pixels are put as runs so the window keeps what lies under
 * them. GetImageTrueColor reads the window back as 0x00RRGGBB. */
#include "x11_internal.h"

#ifdef QZ_X11_HAVE_XSHM
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

#include <string.h>

/* Blocks smaller than this go through the request stream: a segment costs more than it saves. */
#define SHM_MIN_PIXELS 4096

/* An image of width x height in the window's format, its data from utMalloc. */
static XImage *create_image(X11Display *d, int32_t width, int32_t height)
{
    int bpp = d->depth > 16 ? 32 : d->depth > 8 ? 16 : 8;
    XImage *im;
    char *data = (char *)utMalloc((size_t)width * (size_t)height * (size_t)(bpp / 8));
    if (!data)
        return 0;
    im = XCreateImage(d->dpy, d->visual, (unsigned)d->depth, ZPixmap, 0, data, (unsigned)width, (unsigned)height, bpp, 0);
    if (!im)
        utFree(data);
    return im;
}

static void destroy_image(XImage *im)
{
    utFree(im->data);
    im->data = 0; /* XDestroyImage would free it with free() */
    XDestroyImage(im);
}

/* A small cache of the last PseudoColor lookups: images repeat their colors. */
typedef struct PixelCache {
    uint32_t rgb[1024];
    unsigned long pixel[1024];
    uint8_t used[1024];
} PixelCache;

static unsigned long device_pixel(X11Surface *s, uint32_t value, PixelCache *cache)
{
    uint32_t rgb = value & 0xFFFFFFu, slot;
    if (s->display->truecolor)
        return value;
    slot = (rgb ^ (rgb >> 10) ^ (rgb >> 20)) & 1023u;
    if (!cache->used[slot] || cache->rgb[slot] != rgb) {
        cache->used[slot] = 1;
        cache->rgb[slot] = rgb;
        cache->pixel[slot] = x11_pixel_of_rgb(s, rgb, 0);
    }
    return cache->pixel[slot];
}

#ifdef QZ_X11_HAVE_XSHM
/* Puts im's pixels through a segment made for this one request; 0 when one cannot be made. */
static int put_shared(X11Surface *s, const X11Blit32 *b, int32_t cols, int32_t rows, int64_t stride, int32_t x,
                      int32_t y, PixelCache *cache)
{
    Display *dpy = s->display->dpy;
    XShmSegmentInfo info;
    XImage *im;
    int32_t r, c;
    memset(&info, 0, sizeof info);
    im = XShmCreateImage(dpy, s->display->visual, (unsigned)s->display->depth, ZPixmap, 0, &info, (unsigned)cols,
                         (unsigned)rows);
    if (!im)
        return 0;
    info.shmid = shmget(IPC_PRIVATE, (size_t)im->bytes_per_line * (size_t)rows, IPC_CREAT | 0600);
    if (info.shmid < 0) {
        XDestroyImage(im);
        return 0;
    }
    info.shmaddr = im->data = (char *)shmat(info.shmid, 0, 0);
    /* Marked for removal now: it goes away with the last detach, whatever happens next. */
    shmctl(info.shmid, IPC_RMID, 0);
    if (info.shmaddr == (char *)-1) {
        im->data = 0;
        XDestroyImage(im);
        return 0;
    }
    info.readOnly = True;
    if (!XShmAttach(dpy, &info)) {
        shmdt(info.shmaddr);
        im->data = 0;
        XDestroyImage(im);
        return 0;
    }
    for (r = 0; r < rows; ++r)
        for (c = 0; c < cols; ++c)
            XPutPixel(im, c, r, device_pixel(s, b->pixels[(size_t)(r * stride + c)], cache));
    XShmPutImage(dpy, s->window, s->gc, im, 0, 0, x, y, (unsigned)cols, (unsigned)rows, False);
    /* The server reads the segment until the request is done. */
    XSync(dpy, False);
    XShmDetach(dpy, &info);
    shmdt(info.shmaddr);
    im->data = 0;
    XDestroyImage(im);
    return 1;
}
#endif

static void b_BlitTrue32(WindowRec w, intptr_t source, intptr_t destination)
{
    X11Surface *s = x11_surface(w);
    const X11Blit32 *b = (const X11Blit32 *)source;
    const Rect *d = (const Rect *)destination;
    int64_t stride, cols, rows;
    int32_t r, c, x0, y0;
    XImage *im;
    PixelCache *cache;
    if (!b || !d || !b->pixels || b->width <= 0 || b->height <= 0)
        return;
    stride = b->stride == -1 ? b->width : b->stride;
    if (stride < b->width)
        return;
    cols = (int64_t)d->right - d->left < b->width ? (int64_t)d->right - d->left : b->width;
    rows = (int64_t)d->bottom - d->top < b->height ? (int64_t)d->bottom - d->top : b->height;
    if (cols <= 0 || rows <= 0 || d->left < -32768 || d->top < -32768 || d->left > 32767 || d->top > 32767)
        return;
    cols = cols > 32767 ? 32767 : cols;
    rows = rows > 32767 ? 32767 : rows;
    x0 = d->left;
    y0 = d->top;
    cache = (PixelCache *)utCalloc(1, sizeof(PixelCache));
    if (!cache)
        nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
#ifdef QZ_X11_HAVE_XSHM
    if (s->display->shm && !b->mask && cols * rows >= SHM_MIN_PIXELS &&
        put_shared(s, b, (int32_t)cols, (int32_t)rows, stride, x0, y0, cache)) {
        utFree(cache);
        return;
    }
#endif
    im = create_image(s->display, (int32_t)cols, (int32_t)rows);
    if (!im) {
        utFree(cache);
        nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    }
    for (r = 0; r < rows; ++r)
        for (c = 0; c < cols; ++c)
            XPutPixel(im, c, r, device_pixel(s, b->pixels[(size_t)(r * stride + c)], cache));
    if (!b->mask) {
        XPutImage(s->display->dpy, s->window, s->gc, im, 0, 0, x0, y0, (unsigned)cols, (unsigned)rows);
    } else {
        /* Runs of set mask bytes, row by row. */
        for (r = 0; r < rows; ++r) {
            const uint8_t *m = b->mask + (size_t)(r * stride);
            c = 0;
            while (c < cols) {
                int32_t start;
                while (c < cols && !m[c])
                    ++c;
                start = c;
                while (c < cols && m[c])
                    ++c;
                if (c > start)
                    XPutImage(s->display->dpy, s->window, s->gc, im, start, r, x0 + start, y0 + r,
                              (unsigned)(c - start), 1);
            }
        }
    }
    destroy_image(im);
    utFree(cache);
}

/* 0x00RRGGBB of X pixels: from the masks on TrueColor, from the colormap's cells otherwise. */
static int to_rgb(X11Display *d, XImage *im, uint32_t *dst, int32_t width, int32_t height, int64_t out_stride)
{
    int32_t x, y;
    if (d->truecolor) {
        for (y = 0; y < height; ++y) {
            for (x = 0; x < width; ++x) {
                unsigned long p = XGetPixel(im, x, y);
                uint32_t ch[3], k;
                for (k = 0; k < 3; ++k) {
                    uint32_t v = (uint32_t)((p >> d->shift[k]) & d->max[k]);
                    ch[k] = d->max[k] == 255 ? v : (uint32_t)((double)v * 255.0 / (double)d->max[k] + 0.5);
                }
                dst[(size_t)(y * out_stride + x)] = (ch[0] << 16) | (ch[1] << 8) | ch[2];
            }
        }
        return 1;
    } else {
        XColor cells[256];
        int k;
        for (k = 0; k < 256; ++k)
            cells[k].pixel = (unsigned long)k;
        XQueryColors(d->dpy, d->colormap, cells, 256);
        for (y = 0; y < height; ++y)
            for (x = 0; x < width; ++x) {
                XColor *c = &cells[XGetPixel(im, x, y) & 0xFF];
                dst[(size_t)(y * out_stride + x)] = ((uint32_t)(c->red >> 8) << 16) | ((uint32_t)(c->green >> 8) << 8) |
                                                    (uint32_t)(c->blue >> 8);
            }
        return 1;
    }
}

/* XGetImage of a window that is not viewable, or reaches off the screen, is an X error; it is
 * answered here with no image instead of the default handler's exit. */
static int read_failed;
static int note_error(Display *dpy, XErrorEvent *e)
{
    (void)dpy;
    (void)e;
    read_failed = 1;
    return 0;
}

static XImage *read_window(X11Surface *s, int32_t x, int32_t y, int32_t width, int32_t height)
{
    XErrorHandler previous;
    XImage *im;
    XSync(s->display->dpy, False);
    read_failed = 0;
    previous = XSetErrorHandler(note_error);
    im = XGetImage(s->display->dpy, s->window, x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    XSync(s->display->dpy, False);
    XSetErrorHandler(previous);
    if (read_failed && im) {
        XDestroyImage(im);
        im = 0;
    }
    return im;
}

/* GetImageTrueColor(w, rect, out): the window's pixels of rect, cut to the window (the rest of out
 * is left alone), into rows of rect's width. */
static intptr_t b_GetImageTrueColor(WindowRec w, intptr_t rect, intptr_t out)
{
    X11Surface *s = x11_surface(w);
    const Rect *r = (const Rect *)rect;
    uint32_t *dst = (uint32_t *)out;
    int64_t width = (int64_t)r->right - r->left;
    int32_t l = r->left < 0 ? 0 : r->left, t = r->top < 0 ? 0 : r->top;
    int32_t rt = r->right > s->width ? s->width : r->right, b = r->bottom > s->height ? s->height : r->bottom;
    XImage *im;
    int ok;
    if (rt <= l || b <= t)
        return 1;
    im = read_window(s, l, t, rt - l, b - t);
    if (!im)
        return 0;
    ok = to_rgb(s->display, im, dst + (size_t)((t - r->top) * width + (l - r->left)), rt - l, b - t, width);
    XDestroyImage(im);
    return ok;
}

/* Indexed images are read as true color here: there is no index plane to hand out. */
static intptr_t b_GetImageIndexed(WindowRec w, intptr_t a, intptr_t b, intptr_t c, intptr_t d)
{
    (void)w;
    (void)a;
    (void)b;
    (void)c;
    (void)d;
    return 0;
}

void x11_blit(WindowRec w, const uint32_t *pixels, const uint8_t *mask, int32_t width, int32_t height, int32_t x,
              int32_t y)
{
    X11Blit32 b;
    Rect dest;
    b.pixels = pixels;
    b.mask = mask;
    b.width = width;
    b.height = height;
    b.stride = -1;
    guiSetRect(&dest, x, y, x + width, y + height);
    wm_BlitTrue32(w, (intptr_t)&b, (intptr_t)&dest);
}

void x11_install_image_operations(MethodRec m)
{
    swm_BlitTrue32(m, b_BlitTrue32);
    swm_GetImageTrueColor(m, b_GetImageTrueColor);
    swm_GetImageIndexed(m, b_GetImageIndexed);
}
