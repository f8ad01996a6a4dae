/* A BMP file read through the library's BMP reader into packed pixels of a window. */
#ifndef QZ_VIEWER_BMP_IMAGE_H
#define QZ_VIEWER_BMP_IMAGE_H

#include "qzgui/qzgui.h"

typedef struct BmpImage {
    int32_t width;
    int32_t height;
    uint32_t *pixels; /* width x height, top row first, packed by pack */
} BmpImage;

typedef uint32_t (*BmpPackFn)(WindowRec w, double red, double green, double blue);

/* Reads path (uncompressed 1-, 2-, 4-, 8-, 24- and 32-bit files). Returns 0 and fills image, or
 * -1 with a message in error (size bytes). Free the pixels with bmp_image_free. */
int bmp_image_read(const char *path, WindowRec w, BmpPackFn pack, BmpImage *image, char *error, size_t size);
void bmp_image_free(BmpImage *image);

#endif
