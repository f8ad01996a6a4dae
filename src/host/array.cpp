// Default array library: character arrays, double matrices, cell arrays and function handles.
// Copies are deep, which makes every "shared" copy independent; that is all the sharing
// variants promise their callers.
#include "qzgui/host.h"
#include "host/layer.h"

#include <cmath>
#include <cstring>
#include <limits>

// Implements arrays as a header of class and dimensions plus one payload block chosen by the
// class. The public functions forward to the table g_s, which starts as the defaults below and can
// be replaced. Inside the defaults, the make and copy helpers answer null when memory runs out,
// and the d_ functions turn that into a raised error through checked. A cell array owns its
// elements, so copying, comparing and freeing all recurse through them.
struct nyArray_tag {
    nyClassID cls;
    size_t rows;
    size_t cols;
    char *text;       // char: rows * cols characters and a terminator
    double *real;     // double: rows * cols elements
    nyArray **cells;  // cell: rows * cols elements, each owned, null when unset
    char *function;   // function handle: the function's name
};

namespace {

// Headers made by new_header and not yet released by free_array. Nested elements count too: a 1 by
// 2 cell holding two strings adds three.
long g_live = 0;

// Multiplies only after a division shows that the result fits; the test for zero keeps that
// division legal. On overflow it returns false and leaves out unwritten.
bool product(size_t a, size_t b, size_t *out)
{
    if (a != 0 && b > std::numeric_limits<size_t>::max() / a) return false;
    *out = a * b;
    return true;
}

size_t count_of(const nyArray *a) { return a->rows * a->cols; }

// The helpers below never raise: they answer null when memory runs out and leave nothing
// behind, so the public functions can raise once with nothing half-built.
nyArray *new_header(nyClassID cls, size_t rows, size_t cols)
{
    nyArray *a = static_cast<nyArray *>(nyCalloc(1, sizeof(nyArray)));
    if (!a) return nullptr;
    a->cls = cls;
    a->rows = rows;
    a->cols = cols;
    ++g_live;
    return a;
}

// Also cleans up half-built arrays: new_header zeroes the header, so a payload that was never
// allocated is null and is skipped. The element count comes from the header, which is why the
// header must be freed last.
void free_array(nyArray *a)
{
    if (!a) return;
    if (a->cells) {
        size_t n = count_of(a);
        for (size_t i = 0; i < n; ++i) free_array(a->cells[i]);
    }
    nyFree(a->text);
    nyFree(a->real);
    nyFree(a->cells);
    nyFree(a->function);
    nyFree(a);
    --g_live;
}

// Takes an explicit length, so embedded null characters survive. The extra byte holds a terminator
// that rows and cols do not count.
char *copy_text(const char *text, size_t length)
{
    char *copy = static_cast<char *>(nyMalloc(length + 1));
    if (!copy) return nullptr;
    // The text may be null when the length is 0, so memcpy must not see it.
    if (length) std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// Null and empty text both become a 0 by 0 array that still owns a terminator; "abc" becomes 1 by
// 3.
nyArray *make_string(const char *text)
{
    size_t length = text ? std::strlen(text) : 0;
    nyArray *a = new_header(NY_CLASS_CHAR, length ? 1 : 0, length);
    if (!a) return nullptr;
    a->text = copy_text(text, length);
    if (!a->text) {
        free_array(a);
        return nullptr;
    }
    return a;
}

nyArray *make_function(const char *name)
{
    nyArray *a = new_header(NY_CLASS_FUNCTION, 1, 1);
    if (!a) return nullptr;
    a->function = copy_text(name ? name : "", name ? std::strlen(name) : 0);
    if (!a->function) {
        free_array(a);
        return nullptr;
    }
    return a;
}

// Sizes are checked by the callers; count is rows * cols.
nyArray *make_matrix(nyClassID cls, size_t rows, size_t cols, size_t count)
{
    nyArray *a = new_header(cls, rows, cols);
    if (!a) return nullptr;
    // Any class other than double is built as a cell array. The zeroed block means 0.0 for doubles
    // and, for cells, null pointers that mark unset elements. At least one element is allocated,
    // so an empty matrix also has a payload and a null one can only mean failure.
    if (cls == NY_CLASS_DOUBLE)
        a->real = static_cast<double *>(nyCalloc(count ? count : 1, sizeof(double)));
    else
        a->cells = static_cast<nyArray **>(nyCalloc(count ? count : 1, sizeof(nyArray *)));
    if (!a->real && !a->cells) {
        free_array(a);
        return nullptr;
    }
    return a;
}

// Builds a wholly separate tree, recursing into cells. If any level runs out of memory, the part
// already copied is freed and null travels up to d_copy, which raises once.
nyArray *deep_copy(const nyArray *src)
{
    switch (src->cls) {
    case NY_CLASS_CHAR: {
        nyArray *a = new_header(NY_CLASS_CHAR, src->rows, src->cols);
        if (!a) return nullptr;
        // The length comes from the dimensions and not from strlen, so text after an embedded null
        // character is copied as well.
        a->text = copy_text(src->text, count_of(src));
        if (!a->text) {
            free_array(a);
            return nullptr;
        }
        return a;
    }
    case NY_CLASS_FUNCTION:
        return make_function(src->function);
    case NY_CLASS_DOUBLE: {
        nyArray *a = make_matrix(NY_CLASS_DOUBLE, src->rows, src->cols, count_of(src));
        if (a && count_of(src)) std::memcpy(a->real, src->real, count_of(src) * sizeof(double));
        return a;
    }
    case NY_CLASS_CELL: {
        size_t n = count_of(src);
        nyArray *a = make_matrix(NY_CLASS_CELL, src->rows, src->cols, n);
        if (!a) return nullptr;
        for (size_t i = 0; i < n; ++i) {
            // Unset elements stay unset in the copy; skipping them also keeps null a clear sign of
            // failure below.
            if (!src->cells[i]) continue;
            a->cells[i] = deep_copy(src->cells[i]);
            if (!a->cells[i]) {
                // Elements not reached yet are still null from the zeroed allocation, so freeing
                // the partial copy is well defined.
                free_array(a);
                return nullptr;
            }
        }
        return a;
    }
    case NY_CLASS_UNKNOWN:
        break;
    }
    return nullptr;
}

// Class and both dimensions must match before contents are compared, so a 1 by 4 and a 2 by 2
// matrix differ even with the same values. Two nulls are equal, which lets unset cells match each
// other.
bool equal(const nyArray *a, const nyArray *b, bool nan_equal)
{
    if (!a || !b) return a == b;
    if (a->cls != b->cls || a->rows != b->rows || a->cols != b->cols) return false;
    size_t n = count_of(a);
    switch (a->cls) {
    case NY_CLASS_CHAR:
        return n == 0 || std::memcmp(a->text, b->text, n) == 0;
    case NY_CLASS_FUNCTION:
        return std::strcmp(a->function, b->function) == 0;
    case NY_CLASS_DOUBLE:
        for (size_t i = 0; i < n; ++i) {
            double x = a->real[i], y = b->real[i];
            if (x == y) continue;
            // NaN never equals itself under ==, so a pair of NaNs matches only when the caller
            // asked for it.
            if (nan_equal && std::isnan(x) && std::isnan(y)) continue;
            return false;
        }
        return true;
    case NY_CLASS_CELL:
        for (size_t i = 0; i < n; ++i)
            if (!equal(a->cells[i], b->cells[i], nan_equal)) return false;
        return true;
    case NY_CLASS_UNKNOWN:
        break;
    }
    return false;
}

// Turns a helper's null into an out-of-memory error. nyErrMsg does not return, so callers of
// checked never receive null.
nyArray *checked(nyArray *a)
{
    if (!a) nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    return a;
}

// Checks the element count and then the byte count, since the first can fit while the second
// overflows. For 3 by 4 doubles of 8 bytes these are 12 and 96. make_matrix relies on this having
// run first.
size_t checked_count(size_t rows, size_t cols, size_t element_size)
{
    size_t n = 0, bytes = 0;
    if (!product(rows, cols, &n) || !product(n, element_size, &bytes))
        nyErrMsgTxt("Requested array exceeds the maximum possible size.");
    return n;
}

// --- defaults ---------------------------------------------------------------------------
nyArray *d_create_string(const char *text) { return checked(make_string(text)); }

nyArray *d_create_double(size_t rows, size_t cols)
{
    size_t n = checked_count(rows, cols, sizeof(double));
    return checked(make_matrix(NY_CLASS_DOUBLE, rows, cols, n));
}

nyArray *d_create_cell(size_t rows, size_t cols)
{
    size_t n = checked_count(rows, cols, sizeof(nyArray *));
    return checked(make_matrix(NY_CLASS_CELL, rows, cols, n));
}

nyArray *d_create_function(const char *name) { return checked(make_function(name)); }

nyArray *d_copy(const nyArray *a) { return a ? checked(deep_copy(a)) : nullptr; }

void d_destroy(nyArray *a) { free_array(a); }

nyClassID d_class(const nyArray *a) { return a ? a->cls : NY_CLASS_UNKNOWN; }
size_t d_rows(const nyArray *a) { return a ? a->rows : 0; }
size_t d_cols(const nyArray *a) { return a ? a->cols : 0; }

// The result comes from utMalloc, not nyMalloc, so the caller owns it and releases it with utFree.
// An array that is not text yields null and raises nothing.
char *d_to_string(const nyArray *a)
{
    if (!a || a->cls != NY_CLASS_CHAR) return nullptr;
    size_t n = count_of(a);
    char *s = static_cast<char *>(utMalloc(n + 1));
    if (!s) nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    if (n) std::memcpy(s, a->text, n);
    s[n] = '\0';
    return s;
}

// This and the next two accessors lend the array's own storage. The pointer dies with the array
// and must not be freed by the caller.
const char *d_chars(const nyArray *a) { return a && a->cls == NY_CLASS_CHAR ? a->text : nullptr; }
double *d_pr(const nyArray *a) { return a && a->cls == NY_CLASS_DOUBLE ? a->real : nullptr; }
nyArray **d_cells(const nyArray *a) { return a && a->cls == NY_CLASS_CELL ? a->cells : nullptr; }

// The cell takes ownership of value and frees what the slot held, so pointers fetched earlier from
// that slot become invalid. A null value unsets the slot.
void d_set_cell(nyArray *cell, size_t index, nyArray *value)
{
    if (!cell || cell->cls != NY_CLASS_CELL) nyErrMsgTxt("Cell contents assignment to a non-cell array object.");
    if (index >= count_of(cell)) nyErrMsgTxt("Index exceeds cell array dimensions.");
    // Storing the element that is already there must not free it, or the slot would keep a
    // dangling pointer.
    if (cell->cells[index] != value) free_array(cell->cells[index]);
    cell->cells[index] = value;
}

const char *d_function_name(const nyArray *a)
{
    return a && a->cls == NY_CLASS_FUNCTION ? a->function : nullptr;
}

int d_equal(const nyArray *a, const nyArray *b, int nan_equal) { return equal(a, b, nan_equal != 0) ? 1 : 0; }

// Entries are matched by position, so their order must follow the struct's members. d_copy fills
// both sharing slots because each shared copy is a deep one.
const qzArrayServices kDefaults = {
    d_create_string, d_create_double, d_create_cell, d_create_function, d_copy, d_copy,
    d_destroy, d_class, d_rows, d_cols, d_to_string, d_chars, d_pr, d_cells, d_set_cell,
    d_function_name, d_equal,
};
qzArrayServices g_s = kDefaults;

} // namespace

extern "C" {

void qz_array_set_services(const qzArrayServices *s)
{
    qzhost::install_layer(g_s, kDefaults, s);
}

void qz_array_get_services(qzArrayServices *out) { *out = g_s; }
void qz_array_default_services(qzArrayServices *out) { *out = kDefaults; }

nyArray *nyCreateString(const char *text) { return g_s.nyCreateString(text); }
nyArray *nyCreateDoubleMatrix(size_t rows, size_t cols) { return g_s.nyCreateDoubleMatrix(rows, cols); }

// Built from the public calls, so it also works with a replaced table; a null data pointer leaves
// the value unset.
nyArray *nyCreateDoubleScalar(double value)
{
    nyArray *a = nyCreateDoubleMatrix(1, 1);
    double *pr = nyGetPr(a);
    if (pr) pr[0] = value;
    return a;
}

nyArray *nyCreateCellMatrix(size_t rows, size_t cols) { return g_s.nyCreateCellMatrix(rows, cols); }
nyArray *nyCreateFunctionHandle(const char *name) { return g_s.nyCreateFunctionHandle(name); }
nyArray *nyCreateSharedCopyNotOnArrayList(const nyArray *a) { return g_s.nyCreateSharedCopyNotOnArrayList(a); }
nyArray *nyCreateSharedDataCopy(const nyArray *a) { return g_s.nyCreateSharedDataCopy(a); }
void nyDestroyArray(nyArray *a) { g_s.nyDestroyArray(a); }

nyClassID nyGetClassID(const nyArray *a) { return g_s.nyGetClassID(a); }
int nyIsChar(const nyArray *a) { return nyGetClassID(a) == NY_CLASS_CHAR; }
int nyIsCell(const nyArray *a) { return nyGetClassID(a) == NY_CLASS_CELL; }
int nyIsDouble(const nyArray *a) { return nyGetClassID(a) == NY_CLASS_DOUBLE; }
int nyIsFunctionHandle(const nyArray *a) { return nyGetClassID(a) == NY_CLASS_FUNCTION; }
int nyIsEmpty(const nyArray *a) { return nyGetNumberOfElements(a) == 0; }
size_t nyGetM(const nyArray *a) { return g_s.nyGetM(a); }
size_t nyGetN(const nyArray *a) { return g_s.nyGetN(a); }
size_t nyGetNumberOfElements(const nyArray *a) { return nyGetM(a) * nyGetN(a); }
char *nyArrayToString(const nyArray *a) { return g_s.nyArrayToString(a); }
const char *nyGetChars(const nyArray *a) { return g_s.nyGetChars(a); }
double *nyGetPr(const nyArray *a) { return g_s.nyGetPr(a); }
nyArray **nyGetCells(const nyArray *a) { return g_s.nyGetCells(a); }

// The element is lent, not copied. Null can mean an unset element, an index past the end or an
// array that is not a cell.
nyArray *nyGetCell(const nyArray *cell, size_t index)
{
    nyArray **cells = nyGetCells(cell);
    if (!cells || index >= nyGetNumberOfElements(cell)) return nullptr;
    return cells[index];
}

void nySetCell(nyArray *cell, size_t index, nyArray *value) { g_s.nySetCell(cell, index, value); }
const char *nyGetFunctionHandleName(const nyArray *a) { return g_s.nyGetFunctionHandleName(a); }

int nyAreMatricesEqualNanOptional(const nyArray *a, const nyArray *b, int nan_equal)
{
    return g_s.nyAreMatricesEqualNanOptional(a, b, nan_equal);
}

// Counts only arrays made by the default library; a replacement table does not touch this counter.
long qz_array_live_count(void) { return g_live; }

} // extern "C"
