/* True-color pixel layouts: packing intensities and telling the library how pixels are packed. */
#include "driver_kit.h"

#include <string.h>

const QzKitPixelFormat qzkit_rgb24 = {{255, 255, 255}, {16, 8, 0}};

uint32_t qzkit_pack_pixel(const QzKitPixelFormat *f, double red, double green, double blue)
{
    return (qzkit_channel(red, f->max[0]) << f->shift[0]) | (qzkit_channel(green, f->max[1]) << f->shift[1]) |
           (qzkit_channel(blue, f->max[2]) << f->shift[2]);
}

void qzkit_pixel_info(const QzKitPixelFormat *f, TrueColorPixelInfo *info)
{
    memset(info->driverData, 0, sizeof info->driverData);
    info->redMax = (double)f->max[0];
    info->greenMax = (double)f->max[1];
    info->blueMax = (double)f->max[2];
    info->redShift = f->shift[0];
    info->greenShift = f->shift[1];
    info->blueShift = f->shift[2];
}

/* Pixmaps the library packs for such a window can be copied in unchanged. */
static void rgb24_pixel_info(WindowRec w, TrueColorPixelInfo *info)
{
    (void)w;
    qzkit_pixel_info(&qzkit_rgb24, info);
}

/* The library calls this one without a null test: a driver must supply it. */
static int32_t always_truecolor(WindowRec w)
{
    (void)w;
    return 1;
}

static int32_t depth_24(WindowRec w)
{
    (void)w;
    return 24;
}

void qzkit_install_rgb24(MethodRec m)
{
    swm_GetTrueColorPixelInfo(m, rgb24_pixel_info);
    swm_IsWindowTrueColor(m, always_truecolor);
    swm_GetScreenDepth(m, depth_24);
    /* Index colors are looked up in the installed table when they are set: nothing to load. */
    swm_InstallColortable(m, 0);
    swm_InstallWindowColormap(m, 0);
}
