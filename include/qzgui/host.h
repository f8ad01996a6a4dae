/*
 * Host services the library relies on: memory, errors, numbers, strings, interrupts, pointer
 * sets, the error trap, and the window-system layer entry points.
 *
 * The library ships working defaults for all of them. A real host (or a test) replaces them at
 * run time by installing a table of function pointers; a null entry keeps the default.
 */
#ifndef QZGUI_HOST_H
#define QZGUI_HOST_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  define QZ_API __declspec(dllexport)
#else
#  define QZ_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#  define QZ_BEGIN_DECLS extern "C" {
#  define QZ_END_DECLS }
#else
#  define QZ_BEGIN_DECLS
#  define QZ_END_DECLS
#endif

QZ_BEGIN_DECLS

/* Library identification: "major.minor.patch.tweak" and "Mon DD YYYY". */
QZ_API extern const char *libqzgui_version;
QZ_API extern const char *libqzgui_build_date;

/* The host's numbered error raised when an allocation returns null. */
#define QZ_ERR_OUT_OF_MEMORY 18
/* Error number carried by the unwinding of a user interrupt. */
#define QZ_ERR_INTERRUPT (-1)

/* ---------------------------------------------------------------------------------------------
 * Replaceable host services.
 * ------------------------------------------------------------------------------------------- */
typedef struct qzHostServices {
    /* Utility allocator: records and long-lived data. May return null. */
    void *(*ut_malloc)(size_t size);
    void *(*ut_calloc)(size_t count, size_t size);
    void (*ut_free)(void *ptr);
    /* Array-library allocator: scratch buffers. May return null. */
    void *(*ny_malloc)(size_t size);
    void *(*ny_calloc)(size_t count, size_t size);
    void (*ny_free)(void *ptr);
    /* Raise a host error; must not return (longjmp, throw, abort...). */
    void (*raise_text)(const char *message);
    void (*raise_number)(int number);
    /* Interrupts: enable or disable unwinding by a user interrupt; unwind if one is pending. */
    int (*set_interrupt_enabled)(int flag);
    void (*longjmp_if_interrupt_pending)(void);
} qzHostServices;

/* Installs services; null entries (or a null table) take the library's defaults. */
QZ_API void qz_host_set_services(const qzHostServices *services);
/* The services in effect now (defaults filled in). */
QZ_API void qz_host_get_services(qzHostServices *out);
/* The library's own defaults, for chaining from a replacement. */
QZ_API void qz_host_default_services(qzHostServices *out);

/* Default interrupt model: an interrupt arriving while enabled unwinds at once with the error
 * QZ_ERR_INTERRUPT; while disabled it is held pending until utLongjmpIfInterruptPending. */
QZ_API void qz_host_post_interrupt(void);
QZ_API int qz_host_interrupt_pending(void);

/* ---------------------------------------------------------------------------------------------
 * Utility library (ut) and array library (ny) services, as the library calls them.
 * ------------------------------------------------------------------------------------------- */
QZ_API void *utMalloc(size_t size);
QZ_API void *utCalloc(size_t count, size_t size);
QZ_API void *utMallocWithCheck(size_t size);
QZ_API void *utCallocWithCheck(size_t count, size_t size);
QZ_API void utFree(void *ptr);
QZ_API char *utStrdup(const char *text);

QZ_API void *nyMalloc(size_t size);
QZ_API void *nyCalloc(size_t count, size_t size);
QZ_API void nyFree(void *ptr);

QZ_API void nyErrMsgTxt(const char *text);
QZ_API void nyErrorReturn(const char *text);
QZ_API void nyErrMsg(int number);

QZ_API double utGetInf(void);
QZ_API double utGetEps(void);
QZ_API double utRound(double x);
QZ_API int utEqualWithinEps(double a, double b);

QZ_API int utStrcmp(const char *a, const char *b);
QZ_API int utStrcmpi(const char *a, const char *b);
QZ_API int utStrncmpi(const char *a, const char *b, size_t n);

QZ_API int utSetInterruptEnabled(int flag);
QZ_API void utLongjmpIfInterruptPending(void);

/* Unordered pointer set. */
typedef struct utSet_tag *utSet;
QZ_API utSet utCreateSet(void);
QZ_API void utAddElementToSet(utSet set, void *element);
/* Null starts the walk; returns the element after prev, or null at the end. */
QZ_API void *utGetNextSetElement(utSet set, void *prev);
QZ_API void utRemoveElementFromSet(utSet set, void *element);
QZ_API void utDestroySet(utSet set);

/* ---------------------------------------------------------------------------------------------
 * Error trap. Host errors unwind by the host's mechanism; the library marks trap frames with
 * these calls and restores them in reverse. Observable for hosts and tests.
 * ------------------------------------------------------------------------------------------- */
typedef void (*utExceptionFcn)(void);
/* The host's long-jump exception function (unwinds to the current error-return point). */
QZ_API void utLongjmpFcn(void);
/* Installs fn as the current exception function and returns the previous one. */
QZ_API utExceptionFcn utSetExceptionFcn(utExceptionFcn fn);
QZ_API utExceptionFcn utGetExceptionFcn(void);

typedef struct utErrorContext_tag *utErrorContext;
QZ_API utErrorContext utGetErrorContext(void);
/* Marks (and lifts) a cleanup boundary identified by record in the error context. */
QZ_API void ut_prevent_further_cleanup_fcn(utErrorContext context, void *record);
QZ_API void ut_allow_further_cleanup_fcn(utErrorContext context, void *record);
/* Number of cleanup boundaries currently marked, innermost first through ut_cleanup_boundary. */
QZ_API int ut_cleanup_boundary_depth(utErrorContext context);
QZ_API void *ut_cleanup_boundary(utErrorContext context, int depth);

/* The host's current error-return point: a signal jump buffer of this many bytes. */
#define UT_SETJMP_DATA_SIZE 76
QZ_API void *utGetSetjmpData(void);

/* ---------------------------------------------------------------------------------------------
 * Window-system layer entry points the library calls by name.
 * ------------------------------------------------------------------------------------------- */
struct WindowRec_tag;
struct ColortableRec_tag;
struct FontRec_tag;
struct Rect;

typedef struct qzWindowSystemLayer {
    void (*set_current_Window)(struct WindowRec_tag *window);
    void *(*create_ColortablePtr_wsd)(struct ColortableRec_tag *table);
    void (*destroy_ColortablePtr_wsd)(struct ColortableRec_tag *table);
    void (*FreeSystemFont)(struct FontRec_tag *font);
    void *(*CreateClipRegion)(void);
    void (*UnionRectRegion)(const struct Rect *rect, void *region);
} qzWindowSystemLayer;

/* Installs the layer; null entries (or a null table) take the defaults (no-ops, null handles). */
QZ_API void qz_ws_set_layer(const qzWindowSystemLayer *layer);
QZ_API void qz_ws_get_layer(qzWindowSystemLayer *out);

QZ_API void ws_set_current_Window(struct WindowRec_tag *window);
QZ_API void *ws_create_ColortablePtr_wsd(struct ColortableRec_tag *table);
QZ_API void ws_destroy_ColortablePtr_wsd(struct ColortableRec_tag *table);
QZ_API void ws_FreeSystemFont(struct FontRec_tag *font);
QZ_API void *ws_CreateClipRegion(void);
QZ_API void ws_UnionRectRegion(const struct Rect *rect, void *region);

/* ---------------------------------------------------------------------------------------------
 * Graphics host: root object and its properties.
 * ------------------------------------------------------------------------------------------- */
typedef struct qzGraphicsHost {
    /* The root graphics object, or null when there is none. */
    void *(*get_root_object)(void);
    /* Integer property of an object, 0 when unset. */
    int (*goGetInt)(void *object, const char *property);
    /* String property of an object, null when unset. */
    const char *(*goGetString)(void *object, const char *property);
} qzGraphicsHost;

/* Installs the graphics host; null entries (or a null table) take the defaults: one root object
 * whose properties live in a small store set with qz_gh_set_root_int / qz_gh_set_root_string. */
QZ_API void qz_gh_set_host(const qzGraphicsHost *host);
QZ_API void qz_gh_get_host(qzGraphicsHost *out);
QZ_API void qz_gh_set_root_int(const char *property, int value);
/* A null value removes the property. The store keeps its own copy. */
QZ_API void qz_gh_set_root_string(const char *property, const char *value);
/* Forgets every property of the default root object. */
QZ_API void qz_gh_reset_root(void);

QZ_API void *get_root_object(void);
QZ_API int goGetInt(void *object, const char *property);
QZ_API const char *goGetString(void *object, const char *property);

/* -- graphics host: font handles and units -- */
typedef struct qzFontHost {
    /* Locks a property of the object with the given handle (0 is the root object) and returns
     * its text, or null when unset; handed back with hReleasePointer. */
    const char *(*hGetPointer)(double handle, const char *property);
    void (*hReleasePointer)(double handle, const char *property, const char *text);
    /* Converts a position rectangle of four doubles (x, y, width, height) from units `from` to
     * units `to` in place; unit 2 is relative to the reference rectangle. */
    void (*convert_kestalRect)(double *rect, int from, int to, const struct Rect *reference);
} qzFontHost;

/* Installs the services; null entries (or a null table) take the defaults: the root object's
 * string properties through goGetString, and conversion between inches (0), centimeters (1),
 * reference-relative units (2), points (3) and pixels (4, at ws_GetScreenPixelsPerPoint);
 * other codes count as points. */
QZ_API void qz_fh_set_host(const qzFontHost *host);
QZ_API void qz_fh_get_host(qzFontHost *out);

QZ_API const char *hGetPointer(double handle, const char *property);
QZ_API void hReleasePointer(double handle, const char *property, const char *text);
QZ_API void convert_kestalRect(double *rect, int from, int to, const struct Rect *reference);
/* Raises the host's out-of-memory error when ptr is null. */
QZ_API void utOutOfMemoryCheck(const void *ptr);

/* -- graphics host: text objects and editing -- */
/* The type tag the host gives its text objects, read at each call of the text operations.
 * Defaults to QZ_TEXT_OBJECT_DEFAULT; the host stores its own value. */
#define QZ_TEXT_OBJECT_DEFAULT 14
QZ_API extern int32_t TEXT_object;

typedef struct qzTextHost {
    /* Finish an edit of a text object; arg is the host's own. */
    void (*TextEditFinishFcn)(void *object, intptr_t arg);
    /* Report the edit state of a text object into arg. */
    void (*TextEditInfoFcn)(void *object, intptr_t arg);
    /* Compute the bounds of a text object; a and b are the host's own. */
    void (*text_ComputeBounds)(void *object, intptr_t a, intptr_t b);
    /* Class name of an object type tag, or null when the host knows none. */
    const char *(*utGetClassName)(int32_t tag);
} qzTextHost;

/* Installs the text host; null entries (or a null table) take the defaults: the three text
 * operations do nothing and utGetClassName knows no names. */
QZ_API void qz_text_set_host(const qzTextHost *host);
QZ_API void qz_text_get_host(qzTextHost *out);

QZ_API void TextEditFinishFcn(void *object, intptr_t arg);
QZ_API void TextEditInfoFcn(void *object, intptr_t arg);
QZ_API void text_ComputeBounds(void *object, intptr_t a, intptr_t b);
QZ_API const char *utGetClassName(int32_t tag);

/* ---------------------------------------------------------------------------------------------
 * Arrays, interpreter and object types.
 * ------------------------------------------------------------------------------------------- */

QZ_END_DECLS

#ifdef __cplusplus
#include <exception>
#include <string>
namespace qzgui {
/* How the default services unwind: a host error as a C++ exception. number is 0 for a text
 * error, QZ_ERR_INTERRUPT for an interrupt, otherwise the host's error number. */
class QZ_API HostError : public std::exception {
public:
    HostError(int number, std::string message) : number_(number), message_(std::move(message)) {}
    int number() const noexcept { return number_; }
    const std::string &message() const noexcept { return message_; }
    const char *what() const noexcept override { return message_.c_str(); }

private:
    int number_;
    std::string message_;
};
} // namespace qzgui
#endif

#endif /* QZGUI_HOST_H */
