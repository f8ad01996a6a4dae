/* Reads a BMP file in the order the library's reader expects (file header, info header, palette,
 * pixels) and turns its rows into packed pixels. */
#include "bmp_image.h"

#include <stdio.h>
#include <string.h>

/* Largest image the viewer shows. */
#define MAX_SIDE 4096

/* Reads a BMP through the library's reader and converts every pixel, palette index or direct
   color, into a value packed for one window. The reader calls share the open file and the running
   offset, so they have to follow the file's own order. Color components are capped at 255 and
   scaled to 0..1 before the caller's pack function sees them. On success the caller owns the pixel
   array until bmp_image_free; on failure the image stays zeroed and error holds the reason. */
static double byte_intensity(uint32_t v) { return (double)(v > 255 ? 255 : v) / 255.0; }

int bmp_image_read(const char *path, WindowRec w, BmpPackFn pack, BmpImage *image, char *error, size_t size)
{
    uint32_t offset = 0, bits_offset = 0, width = 0, height = 0, colors = 0, x, y;
    uint16_t bits = 0, red[256], green[256], blue[256];
    int32_t format = 0;
    uint8_t **rows;
    FILE *f;
    /* Cleared before anything can fail, so pixels is null on every -1 return; the viewer tests
       that pointer to know whether it has an image. */
    memset(image, 0, sizeof *image);
    f = fopen(path, "rb");
    if (!f) {
        snprintf(error, size, "cannot open %s", path);
        return -1;
    }
    if (BMPreadfileheader(f, &offset, &bits_offset) != 0) {
        snprintf(error, size, "%s is not a BMP file", path);
        fclose(f);
        return -1;
    }
    BMPreadinfoheader(f, &offset, &width, &height, &bits, &format, &colors);
    /* The side limit also bounds the allocation below to 4096 x 4096 x 4 bytes, or 64 MiB. Zero
       sides must be refused here because enlarge_image later divides by the height. */
    if (format == BMP_FORMAT_NONE || width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE ||
        (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) {
        snprintf(error, size, "%s: unsupported BMP (%u x %u, %u bits)", path, (unsigned)width, (unsigned)height,
                 (unsigned)bits);
        fclose(f);
        return -1;
    }
    memset(red, 0, sizeof red);
    memset(green, 0, sizeof green);
    memset(blue, 0, sizeof blue);
    /* The tables hold 256 entries, hence the cap on colors. They were zeroed above, so a pixel
       index beyond the entries read comes out black. */
    if (bits <= 8)
        BMPreadrgbtable(f, &offset, (int32_t)(colors > 256u ? 256u : colors), format, red, green, blue);
    rows = BMPreadbits(f, &offset, bits_offset, width, height, bits);
    fclose(f);
    if (!rows) {
        snprintf(error, size, "%s: the pixels cannot be read (compressed, or too large)", path);
        return -1;
    }
    image->pixels = (uint32_t *)utMalloc((size_t)width * height * sizeof(uint32_t));
    if (!image->pixels) {
        BMPfreepixels(rows);
        snprintf(error, size, "%s: out of memory", path);
        return -1;
    }
    image->width = (int32_t)width;
    image->height = (int32_t)height;
    for (y = 0; y < height; ++y) {
        const uint8_t *row = rows[y];
        for (x = 0; x < width; ++x) {
            uint32_t r, g, b;
            if (bits <= 8) {
                /* Pixels are packed from the high bits down. With 4 bits, per is 2, so x = 3 takes
                   row[1] with shift 8 - 4 * 2 = 0, the low half; x = 2 gets shift 4, the high
                   half. */
                uint32_t per = 8u / bits, byte = row[x / per];
                uint32_t shift = 8u - bits * (x % per + 1u), i = (byte >> shift) & ((1u << bits) - 1u);
                r = red[i];
                g = green[i];
                b = blue[i];
            } else {
                /* Steps 3 or 4 bytes per pixel; the fourth byte of a 32-bit pixel is ignored. */
                const uint8_t *p = row + (size_t)x * (bits / 8u); /* stored blue, green, red */
                b = p[0];
                g = p[1];
                r = p[2];
            }
            image->pixels[(size_t)y * width + x] = pack(w, byte_intensity(r), byte_intensity(g), byte_intensity(b));
        }
    }
    BMPfreepixels(rows);
    return 0;
}

void bmp_image_free(BmpImage *image)
{
    utFree(image->pixels);
    /* Clearing the struct leaves no stale pointer behind and makes the image read as absent. */
    memset(image, 0, sizeof *image);
}
