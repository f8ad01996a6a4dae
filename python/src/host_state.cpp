// The smaller host services a running callback saves and restores, kept as plain state that
// Python can read: run modes, the request queue, allocation and array-list contexts, the error
// mode, the object type of stored callback arguments and the current callback object.
#include "binding.h"

namespace {

bool g_runtime = false, g_standalone = false;
int g_oem_active = 0;
long g_requests_pending = 0, g_requests_reported = 0;
nyAllocListContext g_alloc_context = 0, g_alloc_next = 0;
nyArrayListContext g_array_context = 0, g_array_next = 0;
int g_error_mode = 0;
nyArray *g_callback_object = nullptr;

int s_runtime() { return g_runtime ? 1 : 0; }
int s_standalone() { return g_standalone ? 1 : 0; }

int s_set_oem(int active)
{
    int previous = g_oem_active;
    g_oem_active = active ? 1 : 0;
    return previous;
}
int s_request_available() { return g_requests_pending > 0 ? 1 : 0; }
void s_report_requests()
{
    g_requests_reported += g_requests_pending;
    g_requests_pending = 0;
}

nyAllocListContext s_enter_alloc()
{
    nyAllocListContext previous = g_alloc_context;
    g_alloc_context = ++g_alloc_next;
    return previous;
}
void s_restore_alloc(nyAllocListContext previous) { g_alloc_context = previous; }
nyArrayListContext s_enter_array()
{
    nyArrayListContext previous = g_array_context;
    g_array_context = ++g_array_next;
    return previous;
}
void s_exit_array(nyArrayListContext previous, int, nyArray **, int) { g_array_context = previous; }
int s_error_mode(int mode)
{
    int previous = g_error_mode;
    g_error_mode = mode;
    return previous;
}

// Stored callback arguments are copies of their own, so changing the caller's array later does
// not change the callback.
void *v_from_array(const UDDataType *, const nyArray *a) { return qzpy::deep_copy(a); }
nyArray *v_to_array(const UDDataType *, const void *v) { return qzpy::deep_copy(static_cast<const nyArray *>(v)); }
void *v_copy(const UDDataType *, const void *v) { return qzpy::deep_copy(static_cast<const nyArray *>(v)); }
void v_destroy(const UDDataType *, void *v) { nyDestroyArray(static_cast<nyArray *>(v)); }

const UDConverter kConverter = {v_from_array, v_to_array};
// Named as the library's own array type, which callbacks look up by that name.
UDDataType g_array_type = {nullptr, &kConverter, v_copy, v_destroy, nullptr};

UDDataType *s_get_type(const char *name)
{
    return name && g_array_type.name && utStrcmp(name, g_array_type.name) == 0 ? &g_array_type : nullptr;
}

nyArray *get_callback_object() { return g_callback_object; }
void set_callback_object(nyArray *object)
{
    nyArray *copy = nyCreateSharedCopyNotOnArrayList(object);
    nyDestroyArray(g_callback_object);
    g_callback_object = copy;
}

const qzRunModeServices kRunMode = {s_runtime, s_standalone};
const qzRequestQueueServices kRequests = {s_set_oem, s_request_available, s_report_requests};
const qzArrayContextServices kContexts = {s_enter_alloc, s_restore_alloc, s_enter_array, s_exit_array, s_error_mode};
const qzObjectTypeServices kTypes = {s_get_type};

} // namespace

namespace qzpy {

void register_host_state(py::module_ &m)
{
    qz_runmode_set_services(&kRunMode);
    qz_request_set_services(&kRequests);
    qz_array_context_set_services(&kContexts);
    g_array_type.name = qz_objtype_builtin_array_type()->name;
    qz_objtype_set_services(&kTypes);
    MCallbackRegisterGetCallbackObjectFcn(get_callback_object);
    MCallbackRegisterSetCallbackObjectFcn(set_callback_object);

    m.def("set_run_mode", [](bool runtime, bool standalone) {
        g_runtime = runtime;
        g_standalone = standalone;
    }, py::arg("runtime") = false, py::arg("standalone") = false,
          "Run-time mode marks callbacks as OEM callbacks; stand-alone mode skips the list contexts.", qzpy::locked());
    m.def("post_request", [] { ++g_requests_pending; }, "Queues a request; the next callback reports it.", qzpy::locked());
    m.def("callback_object", [] { return to_py(g_callback_object); },
          "The object whose callback is running (None outside callbacks).", qzpy::locked());
    m.def("set_callback_object", [](py::handle obj) {
        ArrayPtr a(to_ny(obj));
        set_callback_object(a.get());
    }, py::arg("obj"), qzpy::locked());
    m.def("host_state", [] {
        py::dict d;
        d["runtime"] = g_runtime;
        d["standalone"] = g_standalone;
        d["oem_callback_active"] = g_oem_active;
        d["requests_pending"] = g_requests_pending;
        d["requests_reported"] = g_requests_reported;
        d["alloc_context"] = g_alloc_context;
        d["array_context"] = g_array_context;
        d["error_mode"] = g_error_mode;
        return d;
    }, "The host state callback execution saves and restores, for inspection.", qzpy::locked());
    m.def("_release_host", [] {
        // At interpreter exit: drop the Python objects the library still holds.
        nyDestroyArray(g_callback_object);
        g_callback_object = nullptr;
    }, qzpy::locked());
}

} // namespace qzpy
