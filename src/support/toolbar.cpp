// Toolbar and tool records: the library allocates and frees them, the host and driver fill them.
#include "qzgui/support.h"

namespace {
// All three records are three pointers; only the block sizes differ.
template <class Record> Record *allocate(size_t host_bytes, size_t driver_bytes)
{
    auto *record = static_cast<Record *>(utMalloc(sizeof(Record)));
    if (!record) {
        nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
        return nullptr; // not reached: the host's error does not return
    }
    record->hostData = utCalloc(1, host_bytes);
    if (!record->hostData) {
        utFree(record);
        nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    record->driverData = nullptr;
    if (driver_bytes > 0) {
        record->driverData = utCalloc(1, driver_bytes);
        if (!record->driverData) {
            utFree(record->hostData);
            utFree(record);
            nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
            return nullptr;
        }
    }
    record->userData = nullptr;
    return record;
}

template <class Record> void deallocate(Record *record)
{
    if (!record) return;
    utFree(record->hostData);
    utFree(record->driverData);
    utFree(record);
}
} // namespace

extern "C" {

QZ_PushbuttonTool *AllocateQZ_PushbuttonTool(void)
{
    return allocate<QZ_PushbuttonTool>(QZ_PUSHBUTTON_HOST_BYTES, QZ_TOOL_DRIVER_BYTES);
}

QZ_TogglebuttonTool *AllocateQZ_TogglebuttonTool(void)
{
    return allocate<QZ_TogglebuttonTool>(QZ_TOGGLEBUTTON_HOST_BYTES, QZ_TOOL_DRIVER_BYTES);
}

QZ_Toolbar *AllocateQZ_Toolbar(void) { return allocate<QZ_Toolbar>(QZ_TOOLBAR_HOST_BYTES, 0); }

void DeallocateQZ_PushbuttonTool(QZ_PushbuttonTool *tool) { deallocate(tool); }
void DeallocateQZ_TogglebuttonTool(QZ_TogglebuttonTool *tool) { deallocate(tool); }
void DeallocateQZ_Toolbar(QZ_Toolbar *toolbar) { deallocate(toolbar); }

} // extern "C"
