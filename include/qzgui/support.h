/* Support records and files: BMP reader, bumps, object types, toolbar records, file-selection filters. */
#ifndef QZGUI_SUPPORT_H
#define QZGUI_SUPPORT_H

#include <stdio.h>

#include "qzgui/host.h"
#include "qzgui/geo.h"
#include "qzgui/color.h"

QZ_BEGIN_DECLS

/* ---------------------------------------------------------------------------------------------
 * BMP reader. The caller opens the stream for binary reading, calls the readers in file order
 * (file header, info header, palette, pixels) and closes the stream. Every reader adds the bytes
 * it consumed to the caller's offset tracker.
 *
 * Format types: 1 Windows form (info headers of 40 bytes, and the 16-, 52-, 56-, 64-, 108- and
 * 124-byte versions read through the same fields; 4-byte palette entries), 2 OS/2 12-byte core
 * header (3-byte entries), 0 an info header that could not be read (unknown size or cut short:
 * every value reported is 0).
 *
 * Pixel rows returned by BMPreadbits hold the stored bytes of one image line, top line first,
 * without the 4-byte padding: ceil(width x bits / 8) bytes, so width x (bits / 8) for 8 bits and
 * more. Rows of 1-, 2- and 4-bit images stay packed as stored: the leftmost pixel in the most
 * significant bits of the first byte. Row i starts i row lengths into one contiguous block.
 *
 * What an info header announces beyond its values (top-down rows, compressed pixels) governs
 * the pixel read of the same stream, however many streams are read at once and in whatever
 * interleaving. BMPreadbits reads the info header again where the offset tracker places it
 * (the tracker counting the bytes from the start of the file, as the readers keep it) and puts
 * the stream back, so a seekable stream read with a tracker leaves nothing behind between the
 * calls: closing it at any point cannot leak. A stream that cannot seek (a pipe), or an info
 * header read without a tracker, keeps a small note of that header (utMalloc) until its pixels
 * or its next header are read. Closing such a stream early is noticed through its descriptor:
 * the note is freed with the next note made. A stream with no descriptor (a memory or cookie
 * stream) cannot be watched that way, so read its pixels before closing it, or read it with a
 * tracker if it can seek. The readers keep no other state: streams used from different
 * threads are independent (each stream itself used by one thread at a time).
 * ------------------------------------------------------------------------------------------- */
#define BMP_FORMAT_NONE 0
#define BMP_FORMAT_WINDOWS 1
#define BMP_FORMAT_OS2 2

/* Little-endian fields: a signed 16-bit value, an unsigned 32-bit value. Bytes past the end of
 * the stream count as 0. */
QZ_API int16_t BMPreadshort(FILE *fp);
QZ_API uint32_t BMPreadlong(FILE *fp);

/* 0, or -1 when the stream does not start with "BM" (the tracker is then unchanged). */
QZ_API int BMPreadfileheader(FILE *fp, uint32_t *offset, uint32_t *bfOffBits);
/* A top-down file (negative height) reports its height as a positive row count. On a stream that
 * needs a note (above) but no memory is left for one, the header reports format 0 and zeros. */
QZ_API void BMPreadinfoheader(FILE *fp, uint32_t *offset, uint32_t *width, uint32_t *height,
                              uint16_t *bitsPerPixel, int32_t *formatType, uint32_t *colorCount);
/* Returns the bytes consumed; entries past the end of the stream read 65535. */
QZ_API int64_t BMPreadrgbtable(FILE *fp, uint32_t *offset, int32_t colorCount, int32_t formatType,
                               uint16_t *red, uint16_t *green, uint16_t *blue);
/* Null when memory is short, when the block would exceed BMP_MAX_PIXEL_BYTES, for bit depths
 * other than 1, 2, 4, 8, 16, 24, 32 and 64, for a stream whose info header announced
 * compressed pixels, and for a stream that cannot be put back after its header was read again.
 * The header's announcements apply when width, height and bits are the ones it reported. Rows
 * the stream does not supply are zero. Free with BMPfreepixels. */
QZ_API uint8_t **BMPreadbits(FILE *fp, uint32_t *offset, uint32_t bfOffBits, uint32_t width,
                             uint32_t height, uint16_t bitsPerPixel);
/* Accepts null. */
QZ_API void BMPfreepixels(uint8_t **pixels);

/* Lengths in a file of the given form; format types other than 1 and 2 add 0 for the info
 * header and the palette. BMPlenfile saturates at UINT64_MAX. */
QZ_API uint64_t BMPlenrgbtable(int32_t formatType, uint32_t colorCount);
QZ_API uint64_t BMPoffbits(int32_t formatType, uint32_t colorCount);
QZ_API uint64_t BMPlenfile(int32_t formatType, uint32_t width, uint16_t bitsPerPixel, uint32_t height,
                           uint32_t colorCount);

/* Largest pixel block plus row-pointer array BMPreadbits allocates (256 MiB). */
#define BMP_MAX_PIXEL_BYTES ((size_t)1 << 28)

/* ---------------------------------------------------------------------------------------------
 * Bumps: small bitmaps of one byte per cell with an offset pair. Cell (row, column) is
 * data[row * width + column]; callers keep the indices in range.
 * ------------------------------------------------------------------------------------------- */
typedef struct Bump {
    uint8_t *data;
    int32_t width;
    int32_t height;
    int32_t xOffset;
    int32_t yOffset;
} Bump;

/* Null when memory is short or a size is negative; raises nothing. */
QZ_API Bump *CreateBump(int32_t width, int32_t height, int32_t xOffset, int32_t yOffset);
QZ_API void DestroyBump(Bump *bump);
QZ_API void ClearBump(Bump *bump);
QZ_API uint8_t *GetBumpData(Bump *bump);
QZ_API void GetBumpSize(const Bump *bump, int32_t *width, int32_t *height);
QZ_API void GetBumpOffsets(const Bump *bump, int32_t *xOffset, int32_t *yOffset);
QZ_API void SetBumpOffsets(Bump *bump, int32_t xOffset, int32_t yOffset);
QZ_API int GetBumpBit(const Bump *bump, int32_t row, int32_t column);
QZ_API void SetBumpBit(Bump *bump, int32_t row, int32_t column, int value);

/* ---------------------------------------------------------------------------------------------
 * Object types and object text. An object starts with its 32-bit type tag; text objects carry
 * the tag held in TEXT_object (host.h).
 * ------------------------------------------------------------------------------------------- */
QZ_API int32_t get_any_object_type(const void *object);
/* Static (or the host's) string; never null. */
QZ_API const char *type_to_string(int32_t tag);
/* Raise "Internal Error: unexpect object type in UpdateObjectText" for a non-text object. */
QZ_API void UpdateObjectText(void *object, intptr_t arg);
QZ_API void GetObjectTextInfo(void *object, intptr_t arg);
QZ_API void GetObjectTextBounds(void *object, intptr_t a, intptr_t b);

/* ---------------------------------------------------------------------------------------------
 * Toolbar records. The blocks are zeroed at allocation and laid out by the host and the driver;
 * the library never touches them again. userData belongs to whoever sets it and is not freed.
 * An allocation failure frees what was allocated and raises the host's error 18.
 * ------------------------------------------------------------------------------------------- */
typedef struct QZ_PushbuttonTool {
    void *hostData;   /* 28 bytes */
    void *driverData; /* 8 bytes */
    void *userData;
} QZ_PushbuttonTool;

typedef struct QZ_TogglebuttonTool {
    void *hostData;   /* 36 bytes */
    void *driverData; /* 8 bytes */
    void *userData;
} QZ_TogglebuttonTool;

typedef struct QZ_Toolbar {
    void *hostData;   /* 36 bytes */
    void *driverData; /* null */
    void *userData;
} QZ_Toolbar;

#define QZ_PUSHBUTTON_HOST_BYTES 28
#define QZ_TOGGLEBUTTON_HOST_BYTES 36
#define QZ_TOOLBAR_HOST_BYTES 36
#define QZ_TOOL_DRIVER_BYTES 8

QZ_API QZ_PushbuttonTool *AllocateQZ_PushbuttonTool(void);
QZ_API QZ_TogglebuttonTool *AllocateQZ_TogglebuttonTool(void);
QZ_API QZ_Toolbar *AllocateQZ_Toolbar(void);
/* Accept null. */
QZ_API void DeallocateQZ_PushbuttonTool(QZ_PushbuttonTool *tool);
QZ_API void DeallocateQZ_TogglebuttonTool(QZ_TogglebuttonTool *tool);
QZ_API void DeallocateQZ_Toolbar(QZ_Toolbar *toolbar);

/* ---------------------------------------------------------------------------------------------
 * File-selection default filters: uiNumFsbDefaultFilters() rows of descriptions and of
 * semicolon-separated pattern lists. The arrays are the library's; do not free or change them.
 * ------------------------------------------------------------------------------------------- */
QZ_API int uiNumFsbDefaultFilters(void);
QZ_API const char *const *uiFsbDefaultFilterStrings(void);
QZ_API const char *const *uiFsbDefaultFilterValues(void);

QZ_END_DECLS

#endif /* QZGUI_SUPPORT_H */
