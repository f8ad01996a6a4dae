// Font records: the describing properties, the invalid flag and the units state machine.
#include "font/font_internal.h"

#include <cmath>
#include <cstring>

namespace {

// Manages font records, which own their two name strings and carry size, units, weight, angle and
// an invalid flag. Setters raise the flag only when a value really changes. A change of units
// converts the size at once if it can; a conversion to or from normalized units waits until a
// height reference is set. font_settle_units does that conversion, and the size getters,
// font_set_units and set_font_height_reference all go through it.
const char kFixedWidth[] = "FixedWidth";
const char kFixedWidthProperty[] = "FixedWidthFontName";
// Used when the root object names no fixed-width font.
const char kFixedWidthDefault[] = "Courier";
const char kDefaultName[] = "helvetica";

bool is_fixed_width(const char *name) { return name && utStrcmpi(name, kFixedWidth) == 0; }

} // namespace

namespace qzfont {

int32_t trunc_to_i32(double v)
{
    // NaN has to be caught first: it fails both range tests and would reach the cast, which is
    // undefined for it.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint32_t trunc_to_u32(double v)
{
    if (std::isnan(v) || v <= 0.0) return 0;
    // The limits are tested before the cast because converting an out-of-range double is
    // undefined.
    if (v >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

} // namespace qzfont

extern "C" {

FontRec *create_font(void)
{
    FontRec *f = static_cast<FontRec *>(utMallocWithCheck(sizeof(FontRec)));
    char *name = utStrdup(kDefaultName);
    // Released before the check below reports the null name, so an error raised there does not
    // leak the record.
    if (!name) utFree(f);
    utOutOfMemoryCheck(name);
    char *system_name = utStrdup(kDefaultName);
    if (!system_name) {
        utFree(name);
        utFree(f);
    }
    utOutOfMemoryCheck(system_name);
    f->name = name;
    f->size = 10.0;
    f->units = QZ_UNITS_POINTS;
    f->prev_units = QZ_UNITS_POINTS;
    f->units_pending = 0;
    // -1 means no height reference is known yet.
    f->height_reference = -1;
    f->sysptr = nullptr;
    f->weight = 1;
    f->angle = 0;
    f->invalid = 1;
    f->system_name = system_name;
    return f;
}

FontRec *copy_font(const FontRec *src)
{
    FontRec *f = static_cast<FontRec *>(utMallocWithCheck(sizeof(FontRec)));
    *f = *src;
    // The structure copy left both records pointing at the same strings, so each owned pointer is
    // replaced.
    f->name = utStrdup(src->name);
    f->system_name = src->system_name ? utStrdup(src->system_name) : nullptr;
    // A null string in the source is copied as null; only a failed duplicate counts as an error.
    if ((src->name && !f->name) || (src->system_name && !f->system_name)) {
        utFree(f->name);
        utFree(f->system_name);
        utFree(f);
        nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    }
    f->invalid = 1;
    // The system font stays with src; otherwise destroying both records would release it twice.
    f->sysptr = nullptr;
    return f;
}

void destroy_font(FontRec *f)
{
    utFree(f->name);
    // Cleared because ws_FreeSystemFont still receives the record after its strings are gone.
    f->name = nullptr;
    utFree(f->system_name);
    f->system_name = nullptr;
    ws_FreeSystemFont(f);
    utFree(f);
}

char *font_get_name(const FontRec *f) { return f->name; }

void font_set_name(FontRec *f, const char *text)
{
    if (f->name && utStrcmp(f->name, text) == 0) return;
    // Both copies are made before anything changes, so a failure leaves the record as it was.
    char *name = utStrdup(text);
    if (!name) nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    char *system_name = nullptr;
    // A fixed-width font keeps no system name here; font_get_system_name looks it up on request.
    if (!is_fixed_width(name)) {
        system_name = utStrdup(name);
        if (!system_name) {
            utFree(name);
            nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
        }
    }
    utFree(f->name);
    f->name = name;
    utFree(f->system_name);
    f->system_name = system_name;
    f->invalid = 1;
}

char *font_get_system_name(FontRec *f)
{
    // The root property is read again on each call, so a changed setting takes effect. The call
    // also frees the previous string, so a pointer returned earlier for such a font must not be
    // kept.
    if (is_fixed_width(f->name)) {
        const char *text = hGetPointer(0.0, kFixedWidthProperty);
        char *copy = utStrdup(text ? text : kFixedWidthDefault);
        if (text) hReleasePointer(0.0, kFixedWidthProperty, text);
        if (!copy) nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
        utFree(f->system_name);
        f->system_name = copy;
    }
    return f->system_name;
}

double font_size_in_units(FontRec *f, int target)
{
    if (f->units == target) return f->size;
    // The size travels as the rectangle's height, the only element read back.
    double rect[4] = {0.0, 0.0, 0.0, f->size};
    Rect reference;
    reference.top = 0;
    reference.left = 0;
    reference.bottom = f->height_reference;
    reference.right = 1;
    convert_kestalRect(rect, f->units, target, &reference);
    return rect[3];
}

void font_settle_units(FontRec *f)
{
    if (!f->units_pending) return;
    if (f->height_reference == -1 && (f->units == QZ_UNITS_NORMALIZED || f->prev_units == QZ_UNITS_NORMALIZED))
        return;
    int32_t units = f->units;
    // font_size_in_units converts from f->units, so the old units go back in place while it runs.
    f->units = f->prev_units;
    double size = font_size_in_units(f, units);
    f->units = units;
    f->size = size;
    f->prev_units = units;
    f->units_pending = 0;
}

double font_get_size(FontRec *f)
{
    font_settle_units(f);
    // -1 tells the caller that the size cannot be expressed in the new units yet.
    return f->units_pending ? -1.0 : f->size;
}

void font_set_size(FontRec *f, double s)
{
    if (s == f->size) return; // a NaN never compares equal, so it always counts as a change
    f->size = s;
    f->invalid = 1;
    // The new size is already in the current units, so a waiting conversion must not be applied to
    // it.
    f->units_pending = 0;
}

int font_get_pointsize(FontRec *f)
{
    font_settle_units(f);
    // Rounds halves up: 11.5 gives 12, 11.4 gives 11.
    return qzfont::trunc_to_i32(font_size_in_units(f, QZ_UNITS_POINTS) + 0.5);
}

int font_get_units(const FontRec *f) { return f->units; }

void font_set_units(FontRec *f, int u)
{
    if (u == f->units) return;
    // While a change is waiting, the size is still in the first prev_units, so a second change
    // must not overwrite them. Points to normalized and back to points thus leaves the size
    // untouched.
    if (!f->units_pending) {
        f->prev_units = f->units;
        f->units_pending = 1;
    }
    f->units = u;
    f->invalid = 1;
    font_settle_units(f);
}

int font_get_weight(const FontRec *f) { return f->weight; }

void font_set_weight(FontRec *f, int w)
{
    if (w == f->weight) return;
    f->weight = w;
    f->invalid = 1;
}

int font_get_angle(const FontRec *f) { return f->angle; }

void font_set_angle(FontRec *f, int a)
{
    if (a == f->angle) return;
    f->angle = a;
    f->invalid = 1;
}

int get_font_height_reference(const FontRec *f) { return f->height_reference; }

void set_font_height_reference(FontRec *f, int r)
{
    if (r == f->height_reference) return;
    f->height_reference = r;
    font_settle_units(f);
    // Only normalized sizes depend on the reference, so other fonts stay valid.
    if (f->units == QZ_UNITS_NORMALIZED) f->invalid = 1;
}

void *font_getsysptr(const FontRec *f) { return f->sysptr; }
void font_setsysptr(FontRec *f, void *p) { f->sysptr = p; }

int font_getinvalid(const FontRec *f) { return f->invalid; }

void font_setinvalid(FontRec *f, int flag)
{
    // Only the low byte counts: 256 acts as 0 and 257 as 1.
    uint8_t v = static_cast<uint8_t>(flag & 0xff);
    if (v == f->invalid) return;
    f->invalid = v;
    if (v == 1) ws_FreeSystemFont(f);
}

int font_compare(FontRec *a, FontRec *b)
{
    // Names must agree in case too, while sizes are compared in whole points, so fonts in
    // different units can be equal. Reading the sizes may settle waiting units in both records.
    if (utStrcmp(a->name, b->name) != 0) return 0;
    if (font_get_pointsize(a) != font_get_pointsize(b)) return 0;
    return a->weight == b->weight && a->angle == b->angle ? 1 : 0;
}

} // extern "C"
