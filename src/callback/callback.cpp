// Callback objects: construction from host values, conversion back, comparison and isolated
// execution through the interpreter.
#include "callback/callback_internal.h"
#include "host/trap.h"

#include <climits>
#include <cstddef>
#include <cstring>

namespace {

const char kUnsupportedValue[] =
    "Value must be a string, a function handle, or a cell array containing string or function handle";
const char kArrayTypeName[] = "KESTAL array";

MCallbackGetCallbackObjectFcn g_get_object = nullptr;
MCallbackSetCallbackObjectFcn g_set_object = nullptr;
UDDataType *g_array_type = nullptr;

// Looked up at each need until the repository knows the type; without it the library's own
// array type (persistent copies) stands in, whose values are the same kind of array.
const UDDataType *array_type()
{
    if (!g_array_type) g_array_type = UDTypeRepository::getType(kArrayTypeName);
    return g_array_type ? g_array_type : qz_objtype_builtin_array_type();
}

const UDConverter *converter_of(const UDDataType *t)
{
    return t->converter ? t->converter : qz_objtype_builtin_array_type()->converter;
}

nyArray *value_from_array(const nyArray *array)
{
    const UDDataType *t = array_type();
    return static_cast<nyArray *>(converter_of(t)->valueFromArray(t, array));
}

nyArray *array_from_value(const nyArray *value)
{
    const UDDataType *t = array_type();
    return converter_of(t)->arrayFromValue(t, value);
}

nyArray *copy_value(const nyArray *value)
{
    const UDDataType *t = array_type();
    if (!t->copyValue) t = qz_objtype_builtin_array_type();
    return static_cast<nyArray *>(t->copyValue(t, value));
}

void destroy_value(nyArray *value)
{
    const UDDataType *t = array_type();
    if (!t->destroyValue) t = qz_objtype_builtin_array_type();
    t->destroyValue(t, value);
}

// utStrdup that treats exhausted memory as the host's out-of-memory error rather than as a
// missing string, which would silently change the kind of callback.
char *dup_or_raise(const char *text)
{
    if (!text) return nullptr;
    char *copy = utStrdup(text);
    if (!copy) nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    return copy;
}

[[noreturn]] void fail_unsupported() { throw new GenericException(kUnsupportedValue); }

// The host state a running callback changes outside the trap frame, saved in the frame that
// runs it. The trap frame (qzhost::run_trapped) keeps the exception function, the cleanup
// boundary and the error-return point.
struct ProtectedRegion {
    nyArray *savedObject = nullptr;
    nyAllocListContext allocContext = 0;
    nyArrayListContext arrayContext = 0;
    int previousMode = 0;
};

// Only the first step can raise (the host's object function, or memory for the copy), and
// nothing has been changed by then.
void enter_region(ProtectedRegion &r)
{
    r.savedObject = nyCreateSharedCopyNotOnArrayList(MCallback::getCallbackObject());
    if (!svIsStandaloneMode()) {
        r.allocContext = nyEnterNewAllocListContext();
        r.arrayContext = nyEnterNewArrayListContext();
    }
    r.previousMode = nySetErrorMode(1);
}

void leave_region(ProtectedRegion &r)
{
    nySetErrorMode(r.previousMode);
    if (!svIsStandaloneMode()) {
        nyRestorePreviousAllocListContext(r.allocContext);
        nyExitArrayListContext(r.arrayContext, 0, nullptr, 1);
    }
    auto restore = [&] { MCallback::setCallbackObject(r.savedObject); };
    std::exception_ptr error;
    const bool failed = qzhost::guarded(restore, error);
    if (r.savedObject) nyDestroyArray(r.savedObject);
    if (failed) qzhost::reraise(error);
}

// Stores a freshly made element, destroying it if the cell refuses it.
void put_cell(nyArray *cell, size_t index, nyArray *element)
{
    auto store = [&] { nySetCell(cell, index, element); };
    std::exception_ptr error;
    if (qzhost::guarded(store, error)) {
        nyDestroyArray(element);
        qzhost::reraise(error);
    }
}

// init with a text made for it, which is freed whether or not init raises.
void init_with_text(MCallback *cb, char *text, bool asName)
{
    auto step = [&] { asName ? cb->init(nullptr, text, nullptr) : cb->init(text, nullptr, nullptr); };
    std::exception_ptr error;
    const bool failed = qzhost::guarded(step, error);
    utFree(text);
    if (failed) qzhost::reraise(error);
}

} // namespace

namespace qzcallback {
void set_get_object_fcn(MCallbackGetCallbackObjectFcn fcn) { g_get_object = fcn; }
void set_set_object_fcn(MCallbackSetCallbackObjectFcn fcn) { g_set_object = fcn; }
} // namespace qzcallback

// -------------------------------------------------------------------------------------------
// Construction and release.

MCallback::MCallback(const nyArray *value)
    : cmdString(nullptr), fcnName(nullptr), fcnHandle(nullptr), savedArgs(nullptr), numSavedArgs(0),
      refCount(1)
{
    if (!value || nyIsEmpty(value)) {
        init("", nullptr, nullptr);
        return;
    }
    if (nyIsChar(value)) {
        init_with_text(this, nyArrayToString(value), false);
    } else if (nyIsFunctionHandle(value)) {
        init(nullptr, nullptr, value);
    } else if (nyIsCell(value)) {
        size_t n = nyGetNumberOfElements(value);
        if (n < 1) {
            init(nullptr, nullptr, nullptr);
            return;
        }
        const nyArray *first = nyGetCell(value, 0);
        bool supported = true;
        if (nyIsChar(first)) {
            init_with_text(this, nyArrayToString(first), true);
        } else if (nyIsFunctionHandle(first)) {
            init(nullptr, nullptr, first);
        } else {
            supported = false;
        }
        // More arguments than a count can hold cannot be stored either.
        if (n - 1 > static_cast<size_t>(INT_MAX - 3)) nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
        // The arguments are saved even for an unsupported first element; the release that
        // follows the exception destroys them with the object.
        saveArgs(static_cast<int>(n - 1), nyGetCells(value) + 1);
        if (!supported) fail_unsupported();
    } else {
        fail_unsupported();
    }
}

MCallback::MCallback(const char *command)
    : cmdString(nullptr), fcnName(nullptr), fcnHandle(nullptr), savedArgs(nullptr), numSavedArgs(0),
      refCount(1)
{
    init(command, nullptr, nullptr);
}

MCallback::MCallback(const MCallback &other)
    : cmdString(nullptr), fcnName(nullptr), fcnHandle(nullptr), savedArgs(nullptr), numSavedArgs(0),
      refCount(1)
{
    init(other.cmdString, other.fcnName, other.fcnHandle);
    if (other.numSavedArgs > 0) {
        savedArgs = static_cast<nyArray **>(utCalloc(static_cast<size_t>(other.numSavedArgs), sizeof(nyArray *)));
        if (!savedArgs) nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
        // Counted before filling, so a failure part way destroys the copies already made.
        numSavedArgs = other.numSavedArgs;
        for (int32_t i = 0; i < numSavedArgs; ++i) savedArgs[i] = copy_value(other.savedArgs[i]);
    }
}

// The destructor and operator delete stay out of line: operator delete reads the count after
// `delete` has run the (empty) destructor, and the optimiser must not see the two together.
__attribute__((noinline)) MCallback::~MCallback()
{
    if (refCount != 0) return;
    utFree(cmdString);
    utFree(fcnName);
    nyDestroyArray(fcnHandle);
    if (savedArgs) {
        for (int32_t i = 0; i < numSavedArgs; ++i)
            if (savedArgs[i]) destroy_value(savedArgs[i]);
    }
    utFree(savedArgs);
}

void *MCallback::operator new(size_t size) noexcept { return utCalloc(size, 1); }

__attribute__((noinline)) void MCallback::operator delete(void *p)
{
    if (!p) return;
    volatile int32_t *count =
        reinterpret_cast<volatile int32_t *>(static_cast<unsigned char *>(p) + offsetof(MCallback, refCount));
    *count = *count - 1;
    if (*count != 0) return;
    static_cast<MCallback *>(p)->~MCallback();
    utFree(p);
}

bool MCallback::init(const char *command, const char *functionName, const nyArray *functionHandle)
{
    cmdString = dup_or_raise(command);
    fcnName = dup_or_raise(functionName);
    fcnHandle = nyCreateSharedCopyNotOnArrayList(functionHandle);
    numSavedArgs = 0;
    savedArgs = nullptr;
    return true;
}

void MCallback::saveArgs(int count, nyArray **args)
{
    if (count <= 0) return;
    savedArgs = static_cast<nyArray **>(utCalloc(static_cast<size_t>(count), sizeof(nyArray *)));
    if (!savedArgs) nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    // Counted before filling, so a failure part way destroys the values already stored.
    numSavedArgs = count;
    for (int i = 0; i < count; ++i) savedArgs[i] = value_from_array(args[i]);
}

// -------------------------------------------------------------------------------------------
// Queries and conversion.

bool MCallback::isEqual(const MCallback *other) const
{
    if (!other) return false;
    if (utStrcmp(cmdString, other->cmdString) != 0) return false;
    if (utStrcmp(fcnName, other->fcnName) != 0) return false;
    if (numSavedArgs != other->numSavedArgs) return false;
    if (fcnHandle || other->fcnHandle) {
        if (!fcnHandle || !other->fcnHandle) return false;
        if (!nyAreMatricesEqualNanOptional(fcnHandle, other->fcnHandle, 0)) return false;
    }
    bool equal = true;
    for (int32_t i = 0; i < numSavedArgs; ++i)
        if (!nyAreMatricesEqualNanOptional(savedArgs[i], other->savedArgs[i], 0)) equal = false;
    return equal;
}

nyArray *MCallback::convertToKestalArray()
{
    if (cmdString) return nyCreateString(cmdString);
    if (numSavedArgs == 0 && !fcnName) return nyCreateSharedDataCopy(fcnHandle);
    nyArray *cell = nyCreateCellMatrix(static_cast<size_t>(numSavedArgs) + 1, 1);
    auto fill = [&] {
        put_cell(cell, 0, fcnName ? nyCreateString(fcnName) : nyCreateSharedDataCopy(fcnHandle));
        for (int32_t i = 0; i < numSavedArgs; ++i)
            put_cell(cell, static_cast<size_t>(i) + 1, array_from_value(savedArgs[i]));
    };
    std::exception_ptr error;
    if (qzhost::guarded(fill, error)) {
        nyDestroyArray(cell);
        qzhost::reraise(error);
    }
    return cell;
}

bool MCallback::isExecutable() const
{
    bool runnable = (cmdString && cmdString[0] != '\0') || fcnName || fcnHandle;
    return runnable && !inIsTerminated();
}

nyArray *MCallback::getCallbackObject() { return g_get_object ? g_get_object() : nullptr; }

void MCallback::setCallbackObject(nyArray *object)
{
    if (g_set_object) g_set_object(object);
}

// -------------------------------------------------------------------------------------------
// Execution. The protected region is a trap frame, so an error inside the callback comes back
// to execute whether the host throws or jumps; execute itself holds nothing an error could leak.

bool MCallback::execute(nyArray *callbackObject, nyArray *eventData) const
{
    if (!isExecutable()) return false;

    ioCaptureRec capture = ioCreateCaptureRec(nullptr, 0, 0, 0, 0, -1);
    if (capture) ioSetCapture(capture, 0);
    bool previousOem = false;
    if (svIsRuntimeMode()) previousOem = mnSetOEMCallbackActive(1) != 0;

    bool failed = false;
    auto run = [&] { failed = cmdString ? runCommand(callbackObject) : runFunction(callbackObject, eventData); };
    std::exception_ptr error;
    const bool raised = qzhost::guarded(run, error);
    // An error outside the callback itself (memory while preparing it, the host's object
    // functions) goes on to the caller, but the run flag and capture are put back first.
    if (svIsRuntimeMode()) mnSetOEMCallbackActive(previousOem);
    if (capture) ioDeleteCaptureRec(capture);
    if (raised) qzhost::reraise(error);
    if (mnIqmIsRequestAvailable()) mnIqmReportRequest();
    return failed;
}

namespace {
// The interrupt setting taken inside the protected region, put back after an error only when
// it was taken.
struct InterruptSetting {
    bool saved = false;
    int previous = 0;
};

// Runs step as the protected region; true when it raised. The interrupt setting is restored
// after an error before anything else is put back.
template <class F> bool protected_region(F &step, InterruptSetting &interrupt)
{
    std::exception_ptr error;
    const bool raised = qzhost::trapped(step, error);
    if (raised && interrupt.saved) utSetInterruptEnabled(interrupt.previous != 0);
    return raised;
}
} // namespace

bool MCallback::runFunction(nyArray *callbackObject, nyArray *eventData) const
{
    if (numSavedArgs > INT_MAX - 3) nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    const int argc = numSavedArgs + 3;
    nyArray **argv = static_cast<nyArray **>(utCalloc(static_cast<size_t>(argc), sizeof(nyArray *)));
    if (!argv) nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    const bool ownsFirst = fcnName != nullptr;
    auto releaseArgs = [&]() {
        if (ownsFirst) nyDestroyArray(argv[0]);
        for (int i = 3; i < argc; ++i) nyDestroyArray(argv[i]);
        utFree(argv);
    };

    ProtectedRegion region;
    auto prepare = [&] {
        argv[0] = ownsFirst ? nyCreateString(fcnName) : fcnHandle;
        argv[1] = callbackObject;
        argv[2] = eventData;
        for (int32_t i = 0; i < numSavedArgs; ++i) argv[3 + i] = array_from_value(savedArgs[i]);
        enter_region(region);
    };
    std::exception_ptr error;
    if (qzhost::guarded(prepare, error)) {
        releaseArgs();
        qzhost::reraise(error);
    }

    InterruptSetting interrupt;
    auto call = [&] {
        nyArray *result = nullptr;
        setCallbackObject(callbackObject);
        interrupt.previous = utSetInterruptEnabled(1);
        interrupt.saved = true;
        inFullFevalFcn(0, &result, argc, argv);
        utSetInterruptEnabled(interrupt.previous != 0);
        if (result) nyDestroyArray(result);
    };
    const bool failed = protected_region(call, interrupt);

    auto leave = [&] { leave_region(region); };
    const bool raised = qzhost::guarded(leave, error);
    releaseArgs();
    if (raised) qzhost::reraise(error);
    return failed;
}

bool MCallback::runCommand(nyArray *callbackObject) const
{
    ProtectedRegion region;
    enter_region(region);

    bool failed = false;
    InterruptSetting interrupt;
    auto call = [&] {
        nyArray *result = nullptr;
        interrupt.previous = utSetInterruptEnabled(1);
        interrupt.saved = true;
        setCallbackObject(callbackObject);
        int status = inEvalExpInWS(cmdString, 0, 0, &result);
        utSetInterruptEnabled(interrupt.previous != 0);
        if (result) nyDestroyArray(result);
        if (status != 0) failed = true;
    };
    if (protected_region(call, interrupt)) failed = true;

    leave_region(region);
    return failed;
}
