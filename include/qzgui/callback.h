/* Callbacks: reference-counted callback objects run through the host interpreter. */
#ifndef QZGUI_CALLBACK_H
#define QZGUI_CALLBACK_H

#include "qzgui/host.h"

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>

/* One callback as the user wrote it: command text, a function handle, or a function name or
 * handle with saved extra arguments. Created only with new (zero-filled host memory) and
 * released with delete, which drops one reference and frees the object with the last. The data
 * members are public for inspection only; nothing changes them after construction. */
class QZ_API MCallback {
public:
    /* Throws GenericException* when the value is not text, a function handle, or a cell array
     * whose first element is text or a function handle. */
    explicit MCallback(const nyArray *value);
    explicit MCallback(const char *command);
    MCallback(const MCallback &other);
    ~MCallback();
    MCallback &operator=(const MCallback &) = delete;

    /* Null when host memory runs out; the constructor does not run then. */
    static void *operator new(size_t size) noexcept;
    static void operator delete(void *p);

    bool init(const char *command, const char *functionName, const nyArray *functionHandle);
    void saveArgs(int count, nyArray **args);

    bool isEqual(const MCallback *other) const;
    nyArray *convertToKestalArray();
    bool isExecutable() const;
    /* Runs the callback; true when it raised an error (which goes no further). */
    bool execute(nyArray *callbackObject, nyArray *eventData) const;

    static nyArray *getCallbackObject();
    static void setCallbackObject(nyArray *object);

    char *cmdString;
    char *fcnName;
    nyArray *fcnHandle;
    nyArray **savedArgs;
    int32_t numSavedArgs;
    int32_t refCount;

private:
    bool runFunction(nyArray *callbackObject, nyArray *eventData) const;
    bool runCommand(nyArray *callbackObject) const;
};
#else
typedef struct MCallback MCallback;
#endif

QZ_BEGIN_DECLS

typedef nyArray *(*MCallbackGetCallbackObjectFcn)(void);
typedef void (*MCallbackSetCallbackObjectFcn)(nyArray *object);

/* How the host's current callback object is read and set while a callback runs; null removes. */
QZ_API void MCallbackRegisterGetCallbackObjectFcn(MCallbackGetCallbackObjectFcn fcn);
QZ_API void MCallbackRegisterSetCallbackObjectFcn(MCallbackSetCallbackObjectFcn fcn);

/* A callback from a host value (null and empty give the empty callback). An unsupported value
 * raises the host error "Value must be a string, a function handle, or a cell array containing
 * string or function handle". Null when memory runs out. */
QZ_API MCallback *MatrixToMCallback(const nyArray *value);
/* A command callback holding a copy of the text. Null when memory runs out. */
QZ_API MCallback *StringToMCallback(const char *command);
/* The callback as a new host value owned by the caller; "" for a null callback. */
QZ_API nyArray *MCallbackToMatrix(MCallback *callback);
/* Releases one reference. */
QZ_API void DestroyMCallback(MCallback *callback);
/* An independent copy with a reference count of its own. */
QZ_API MCallback *CopyMCallback(const MCallback *callback);
QZ_API int CompareMCallback(const MCallback *a, const MCallback *b);
/* Takes one more reference and returns the same pointer. */
QZ_API MCallback *GetMCallbackReference(MCallback *callback);
/* 1 when the callback raised an error, 0 when it ran without error or could not run. */
QZ_API int ExecuteMCallback(MCallback *callback, nyArray *callbackObject, nyArray *eventData);
QZ_API int IsMCallbackExecutable(const MCallback *callback);

QZ_END_DECLS

#endif /* QZGUI_CALLBACK_H */
