/*
 * Host services the library relies on: memory, errors, numbers, strings, interrupts, pointer
 * sets, the error trap, and the window-system layer entry points.
 *
 * The library ships working defaults for all of them. A real host (or a test) replaces them at
 * run time by installing a table of function pointers; a null entry keeps the default.
 */
#ifndef QZGUI_HOST_H
#define QZGUI_HOST_H

#include "qzgui/version.h"

#include <setjmp.h>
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
    /* Raise a host error; must not return. A replacement may throw (from C++) or jump to the
     * current error-return point, siglongjmp(*(sigjmp_buf *)utGetSetjmpData(), 1): the
     * library's trap frames handle both, and no library frame an error crosses holds anything
     * that would leak. The defaults follow the error mode below. */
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

/* How the default raise functions unwind. QZ_ERROR_MODE_LONGJMP, the default for C hosts:
 * jump to the current error-return point (the sigjmp_buf at utGetSetjmpData(), set by the host
 * with sigsetjmp) when one is set, otherwise print the error's number and message to stderr and
 * abort. QZ_ERROR_MODE_EXCEPTION, chosen automatically for a program with a C++ translation unit
 * that includes this header: throw qzgui::HostError. Returns the previous mode; an explicit
 * choice is never overridden by the automatic one. */
#define QZ_ERROR_MODE_LONGJMP 0
#define QZ_ERROR_MODE_EXCEPTION 1
QZ_API int qz_host_set_error_mode(int mode);
QZ_API int qz_host_get_error_mode(void);
/* The number (0 for a text error) and message of the last error raised through nyErrMsgTxt,
 * nyErrorReturn or nyErrMsg, for a host that reads them at its error-return point. The message
 * is kept up to 1023 bytes. */
QZ_API int qz_host_error_number(void);
QZ_API const char *qz_host_error_message(void);
/* Selects QZ_ERROR_MODE_EXCEPTION unless a mode was set explicitly; returns the mode. */
QZ_API int qz_host_cxx_host_present(void);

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

/* The host's current error-return point: this platform's signal jump buffer (a sigjmp_buf, so
 * the size needs the POSIX declarations). All zero while no point is set; a host that sets one
 * with sigsetjmp clears it again (or restores the block it saved) before that frame returns. */
#define UT_SETJMP_DATA_SIZE (sizeof(sigjmp_buf))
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
 *
 * The host's array library (nyArray), its interpreter, output capture, run modes, request queue,
 * array-list contexts and error mode, and the object-type system. Each group below has a small
 * default of our own and a table of function pointers through which a real host (or a test)
 * replaces it; a null entry keeps the default.
 * ------------------------------------------------------------------------------------------- */

/* -- arrays -- */
typedef struct nyArray_tag nyArray;

typedef enum nyClassID {
    NY_CLASS_UNKNOWN = 0,
    NY_CLASS_CELL = 1,
    NY_CLASS_CHAR = 2,
    NY_CLASS_DOUBLE = 3,
    NY_CLASS_FUNCTION = 4
} nyClassID;

typedef struct qzArrayServices {
    nyArray *(*nyCreateString)(const char *text);
    nyArray *(*nyCreateDoubleMatrix)(size_t rows, size_t cols);
    nyArray *(*nyCreateCellMatrix)(size_t rows, size_t cols);
    nyArray *(*nyCreateFunctionHandle)(const char *functionName);
    nyArray *(*nyCreateSharedCopyNotOnArrayList)(const nyArray *array);
    nyArray *(*nyCreateSharedDataCopy)(const nyArray *array);
    void (*nyDestroyArray)(nyArray *array);
    nyClassID (*nyGetClassID)(const nyArray *array);
    size_t (*nyGetM)(const nyArray *array);
    size_t (*nyGetN)(const nyArray *array);
    char *(*nyArrayToString)(const nyArray *array);
    const char *(*nyGetChars)(const nyArray *array);
    double *(*nyGetPr)(const nyArray *array);
    nyArray **(*nyGetCells)(const nyArray *array);
    void (*nySetCell)(nyArray *cell, size_t index, nyArray *value);
    const char *(*nyGetFunctionHandleName)(const nyArray *array);
    int (*nyAreMatricesEqualNanOptional)(const nyArray *a, const nyArray *b, int nanEqual);
} qzArrayServices;

QZ_API void qz_array_set_services(const qzArrayServices *services);
QZ_API void qz_array_get_services(qzArrayServices *out);
QZ_API void qz_array_default_services(qzArrayServices *out);

/* Creation. The default array library raises nyErrMsg(QZ_ERR_OUT_OF_MEMORY) when memory runs
 * out, so these never return null for a valid request. nyCreateString(null) and
 * nyCreateString("") give an empty (0-by-0) character array, any other text a 1-by-n one. */
QZ_API nyArray *nyCreateString(const char *text);
/* A rows-by-cols double matrix of zeros. */
QZ_API nyArray *nyCreateDoubleMatrix(size_t rows, size_t cols);
QZ_API nyArray *nyCreateDoubleScalar(double value);
/* A rows-by-cols cell array whose elements are all null. */
QZ_API nyArray *nyCreateCellMatrix(size_t rows, size_t cols);
/* A 1-by-1 handle to the interpreter function of that name. */
QZ_API nyArray *nyCreateFunctionHandle(const char *functionName);
/* New arrays with the same class, size and contents; null for null. The first one stays valid
 * after the array-list context it was made in is left. */
QZ_API nyArray *nyCreateSharedCopyNotOnArrayList(const nyArray *array);
QZ_API nyArray *nyCreateSharedDataCopy(const nyArray *array);
/* Destroys an array and, for a cell array, its elements. Null: nothing. */
QZ_API void nyDestroyArray(nyArray *array);

/* Queries; all accept null (an unknown, empty array). */
QZ_API nyClassID nyGetClassID(const nyArray *array);
QZ_API int nyIsChar(const nyArray *array);
QZ_API int nyIsCell(const nyArray *array);
QZ_API int nyIsDouble(const nyArray *array);
QZ_API int nyIsFunctionHandle(const nyArray *array);
QZ_API int nyIsEmpty(const nyArray *array);
QZ_API size_t nyGetM(const nyArray *array);
QZ_API size_t nyGetN(const nyArray *array);
QZ_API size_t nyGetNumberOfElements(const nyArray *array);
/* The text of a character array as a new utMalloc'd string the caller frees with utFree; null
 * for any other class. */
QZ_API char *nyArrayToString(const nyArray *array);
/* The text of a character array in place (null-terminated), null for any other class. */
QZ_API const char *nyGetChars(const nyArray *array);
/* The elements of a double matrix in column order, null for any other class. */
QZ_API double *nyGetPr(const nyArray *array);
/* Cell elements in column order: the cell's own storage, null for any other class. */
QZ_API nyArray **nyGetCells(const nyArray *array);
QZ_API nyArray *nyGetCell(const nyArray *cell, size_t index);
/* Stores value (the cell takes ownership) at index, destroying the element it replaces. */
QZ_API void nySetCell(nyArray *cell, size_t index, nyArray *value);
/* The function a function handle refers to, null for any other class. */
QZ_API const char *nyGetFunctionHandleName(const nyArray *array);
/* Non-zero when both arrays have the same class, size and contents; NaNs compare equal only
 * when nanEqual is non-zero. Two nulls are equal, a null and an array are not. */
QZ_API int nyAreMatricesEqualNanOptional(const nyArray *a, const nyArray *b, int nanEqual);

/* Arrays of the default library currently alive (a leak check for tests). */
QZ_API long qz_array_live_count(void);

/* -- allocation and array-list contexts, error mode -- */
typedef intptr_t nyAllocListContext;
typedef intptr_t nyArrayListContext;

typedef struct qzArrayContextServices {
    nyAllocListContext (*nyEnterNewAllocListContext)(void);
    void (*nyRestorePreviousAllocListContext)(nyAllocListContext previous);
    nyArrayListContext (*nyEnterNewArrayListContext)(void);
    void (*nyExitArrayListContext)(nyArrayListContext previous, int numKeep, nyArray **keep,
                                   int discardTemporaries);
    int (*nySetErrorMode)(int mode);
} qzArrayContextServices;

QZ_API void qz_array_context_set_services(const qzArrayContextServices *services);
QZ_API void qz_array_context_get_services(qzArrayContextServices *out);
QZ_API void qz_array_context_default_services(qzArrayContextServices *out);

/* Enter a new context and return the one that was current, to be handed back on exit. */
QZ_API nyAllocListContext nyEnterNewAllocListContext(void);
QZ_API void nyRestorePreviousAllocListContext(nyAllocListContext previous);
QZ_API nyArrayListContext nyEnterNewArrayListContext(void);
QZ_API void nyExitArrayListContext(nyArrayListContext previous, int numKeep, nyArray **keep,
                                   int discardTemporaries);
/* Sets the array library's error mode and returns the previous one. */
QZ_API int nySetErrorMode(int mode);

/* State of the defaults: the current contexts (0 outside any) and the error mode (0 at start). */
QZ_API nyAllocListContext qz_array_current_alloc_list_context(void);
QZ_API nyArrayListContext qz_array_current_array_list_context(void);
QZ_API int qz_array_error_mode(void);

/* -- interpreter -- */
typedef struct qzInterpreterServices {
    /* Evaluates command text in the current workspace; a non-zero status reports a failure. */
    int (*inEvalExpInWS)(const char *command, int nargout, int options, nyArray **result);
    /* argv[0] is a function name (character array) or a function handle; argv[1..argc-1] are
     * its arguments. Results go to result[0..nargout-1] (one slot when nargout is 0). */
    int (*inFullFevalFcn)(int nargout, nyArray **result, int argc, nyArray **argv);
    /* Non-zero while the interpreter is shutting down. */
    int (*inIsTerminated)(void);
} qzInterpreterServices;

QZ_API void qz_interp_set_services(const qzInterpreterServices *services);
QZ_API void qz_interp_get_services(qzInterpreterServices *out);
QZ_API void qz_interp_default_services(qzInterpreterServices *out);

QZ_API int inEvalExpInWS(const char *command, int nargout, int options, nyArray **result);
QZ_API int inFullFevalFcn(int nargout, nyArray **result, int argc, nyArray **argv);
QZ_API int inIsTerminated(void);

/* The default interpreter knows only registered functions. inFullFevalFcn calls the function
 * named or held by argv[0] with the remaining arguments and returns its status; inEvalExpInWS
 * takes the command text, less surrounding blanks and a trailing ';', as the name of a function
 * to call without arguments and returns its status. An unknown name raises a host error. A
 * function may raise host errors; it may store a result in *result (when result is non-null),
 * which becomes the caller's only when the function returns normally. */
typedef int (*qzInterpFunction)(void *userData, int nargout, nyArray **result, int nargin,
                                nyArray **argv);
/* Registers (or, with a null function, removes) the function of that name. */
QZ_API void qz_interp_register_function(const char *name, qzInterpFunction function, void *userData);
QZ_API void qz_interp_clear_functions(void);
QZ_API void qz_interp_set_terminated(int terminated);

/* -- output capture -- */
typedef struct ioCaptureRec_tag *ioCaptureRec;

typedef struct qzCaptureServices {
    ioCaptureRec (*ioCreateCaptureRec)(char *buffer, size_t bufferSize, int echo, int flags,
                                       int mode, int limit);
    void (*ioSetCapture)(ioCaptureRec record, int flags);
    void (*ioDeleteCaptureRec)(ioCaptureRec record);
} qzCaptureServices;

QZ_API void qz_capture_set_services(const qzCaptureServices *services);
QZ_API void qz_capture_get_services(qzCaptureServices *out);
QZ_API void qz_capture_default_services(qzCaptureServices *out);

/* A capture record collects the interpreter's output while it is current. The default keeps at
 * most limit characters (negative: no limit), copies the text, truncated and null-terminated,
 * into buffer when one is given, and with echo non-zero passes the output on as well; flags and
 * mode are kept for a real host. Null when memory runs out. */
QZ_API ioCaptureRec ioCreateCaptureRec(char *buffer, size_t bufferSize, int echo, int flags,
                                       int mode, int limit);
/* Makes the record the current capture; the one it replaces becomes current again when the
 * record is deleted. */
QZ_API void ioSetCapture(ioCaptureRec record, int flags);
QZ_API void ioDeleteCaptureRec(ioCaptureRec record);

/* Default output: appends to the current capture, or writes to standard output without one. */
QZ_API void qz_io_write(const char *text);
QZ_API ioCaptureRec qz_io_current_capture(void);
/* Text collected by a record of the default capture (never null). */
QZ_API const char *qz_io_capture_text(ioCaptureRec record);

/* -- run modes -- */
typedef struct qzRunModeServices {
    int (*svIsRuntimeMode)(void);
    int (*svIsStandaloneMode)(void);
} qzRunModeServices;

QZ_API void qz_runmode_set_services(const qzRunModeServices *services);
QZ_API void qz_runmode_get_services(qzRunModeServices *out);
QZ_API void qz_runmode_default_services(qzRunModeServices *out);

QZ_API int svIsRuntimeMode(void);
QZ_API int svIsStandaloneMode(void);
/* The defaults answer these settings (both 0 at start). */
QZ_API void qz_runmode_set(int runtime, int standalone);

/* -- request queue -- */
typedef struct qzRequestQueueServices {
    /* Sets whether an OEM callback is active and returns the previous setting (0 or 1). */
    int (*mnSetOEMCallbackActive)(int active);
    int (*mnIqmIsRequestAvailable)(void);
    void (*mnIqmReportRequest)(void);
} qzRequestQueueServices;

QZ_API void qz_request_set_services(const qzRequestQueueServices *services);
QZ_API void qz_request_get_services(qzRequestQueueServices *out);
QZ_API void qz_request_default_services(qzRequestQueueServices *out);

QZ_API int mnSetOEMCallbackActive(int active);
QZ_API int mnIqmIsRequestAvailable(void);
QZ_API void mnIqmReportRequest(void);

/* Default queue: requests posted wait until mnIqmReportRequest reports them all. */
QZ_API void qz_request_post(void);
QZ_API long qz_request_reported_count(void);
QZ_API int qz_request_oem_callback_active(void);
/* Forgets pending requests, the report count and the OEM setting. */
QZ_API void qz_request_reset(void);

/* -- object types -- */
typedef struct UDDataType UDDataType;

/* Turns arrays into stored values of a data type and back. */
typedef struct UDConverter {
    /* A new stored value made from the array (which stays the caller's). */
    void *(*valueFromArray)(const UDDataType *type, const nyArray *array);
    /* A new array for a stored value; the caller destroys it. */
    nyArray *(*arrayFromValue)(const UDDataType *type, const void *value);
} UDConverter;

struct UDDataType {
    const char *name;
    const UDConverter *converter;
    void *(*copyValue)(const UDDataType *type, const void *value);
    void (*destroyValue)(const UDDataType *type, void *value);
    void *userData;
};

typedef struct qzObjectTypeServices {
    /* The registered data type of that name, or null. */
    UDDataType *(*getType)(const char *name);
} qzObjectTypeServices;

QZ_API void qz_objtype_set_services(const qzObjectTypeServices *services);
QZ_API void qz_objtype_get_services(qzObjectTypeServices *out);
QZ_API void qz_objtype_default_services(qzObjectTypeServices *out);

/* The default repository knows one type, "KESTAL array", whose values are persistent copies of
 * arrays (nyArray*). */
QZ_API UDDataType *qz_objtype_get_type(const char *name);
QZ_API UDDataType *qz_objtype_builtin_array_type(void);

QZ_END_DECLS
#ifdef __cplusplus
#include <string>

/* The object-type repository, as C++ callers reach it. */
class QZ_API UDTypeRepository {
public:
    static UDDataType *getType(const char *name);
};

/* The host's exception classes. Thrown as pointers and deleted by the handler. */
class QZ_API Exception {
public:
    explicit Exception(const char *message);
    virtual ~Exception();
    const char *getMessage() const;
    /* A copy of the message in storage of its own that outlives the exception object; valid
     * until the next call. */
    const char *getTempStaticMessage() const;

private:
    std::string message_;
};

class QZ_API GenericException : public Exception {
public:
    explicit GenericException(const char *message);
    ~GenericException() override;
};
#endif
QZ_BEGIN_DECLS

QZ_END_DECLS

#ifdef __cplusplus
#include <exception>
#include <string>
#ifndef QZGUI_BUILDING
/* A C++ host can catch exceptions: selecting them here makes that the default for it. */
namespace {
__attribute__((unused)) const int qz_cxx_host_error_mode = qz_host_cxx_host_present();
}
#endif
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
