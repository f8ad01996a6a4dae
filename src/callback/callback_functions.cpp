// Plain-function interface over callback objects for callers that hold them as handles.
#include "callback/callback_internal.h"
#include "host/trap.h"

#include <new>

namespace {
// Constructs into memory from the class's operator new inside a trap frame, so that an error
// raised part way releases the partly built object however the host unwinds: the release is
// the one a throwing constructor gets from the language.
template <class Construct> MCallback *make_callback(Construct construct)
{
    void *memory = MCallback::operator new(sizeof(MCallback));
    if (!memory) return nullptr;
    MCallback *made = nullptr;
    auto step = [&] { made = construct(memory); };
    std::exception_ptr error;
    if (qzhost::guarded(step, error)) {
        MCallback::operator delete(memory);
        qzhost::reraise(error);
    }
    return made;
}
} // namespace

extern "C" {

void MCallbackRegisterGetCallbackObjectFcn(MCallbackGetCallbackObjectFcn fcn) { qzcallback::set_get_object_fcn(fcn); }
void MCallbackRegisterSetCallbackObjectFcn(MCallbackSetCallbackObjectFcn fcn) { qzcallback::set_set_object_fcn(fcn); }


MCallback *MatrixToMCallback(const nyArray *value)
{
    const char *message = nullptr;
    try {
        return make_callback([value](void *memory) { return ::new (memory) MCallback(value); });
    } catch (Exception *e) {
        try {
            message = e->getTempStaticMessage();
        } catch (...) {
            delete e;
            throw;
        }
        delete e;
    }
    // Raised outside the handler: a host whose errors jump must not leave a handler behind.
    nyErrMsgTxt(message);
    return nullptr;
}

MCallback *StringToMCallback(const char *command)
{
    return make_callback([command](void *memory) { return ::new (memory) MCallback(command); });
}

nyArray *MCallbackToMatrix(MCallback *callback)
{
    nyArray *value = callback ? callback->convertToKestalArray() : nullptr;
    return value ? value : nyCreateString("");
}

void DestroyMCallback(MCallback *callback) { delete callback; }

MCallback *CopyMCallback(const MCallback *callback)
{
    if (!callback) return nullptr;
    return make_callback([callback](void *memory) { return ::new (memory) MCallback(*callback); });
}

int CompareMCallback(const MCallback *a, const MCallback *b)
{
    if (!a || !b) return a == b ? 1 : 0;
    return a->isEqual(b) ? 1 : 0;
}

MCallback *GetMCallbackReference(MCallback *callback)
{
    if (callback) ++callback->refCount;
    return callback;
}

int ExecuteMCallback(MCallback *callback, nyArray *callbackObject, nyArray *eventData)
{
    if (!callback) return 0;
    return callback->execute(callbackObject, eventData) ? 1 : 0;
}

int IsMCallbackExecutable(const MCallback *callback) { return callback && callback->isExecutable() ? 1 : 0; }

} // extern "C"
