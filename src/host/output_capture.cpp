// Default output capture: records nest, each remembering the capture it replaced.
#include "qzgui/host.h"
#include "host/layer.h"

#include <cstdio>
#include <cstring>

// Collects text written through qz_io_write in a stack of capture records. ioSetCapture by default
// puts a record on top, linked through previous to the one it covers. A write goes to the top
// record, which keeps what its limit allows and, with echo on, passes the text down to the next
// record or, below the last, to stdout. Deleting an installed record takes it out of the stack.
struct ioCaptureRec_tag {
    char *text;        // utMalloc'd, null-terminated; null until something is captured
    size_t length;
    size_t capacity;
    char *buffer;      // the creator's buffer, when given
    size_t buffer_size;
    int echo;
    int flags;
    int mode;
    int limit;
    int set_flags;
    bool installed;
    ioCaptureRec previous;
};

namespace {

ioCaptureRec g_current = nullptr;

void write_to(ioCaptureRec rec, const char *text, size_t n);

void pass_on(ioCaptureRec outer, const char *text, size_t n)
{
    if (outer)
        write_to(outer, text, n);
    else
        std::fwrite(text, 1, n, stdout);
}

void write_to(ioCaptureRec rec, const char *text, size_t n)
{
    size_t keep = n;
    // A negative limit means no limit. With limit 10 and 7 bytes held, room is 3, so a 5-byte
    // write keeps 3, while the echo below still passes on all 5.
    if (rec->limit >= 0) {
        size_t room = static_cast<size_t>(rec->limit) > rec->length
                          ? static_cast<size_t>(rec->limit) - rec->length
                          : 0;
        if (keep > room) keep = room;
    }
    if (keep) {
        // The extra byte is for the terminator: a first write of 100 bytes needs 101, so capacity
        // goes from 64 to 128.
        if (rec->length + keep + 1 > rec->capacity) {
            size_t capacity = rec->capacity ? rec->capacity : 64;
            while (capacity < rec->length + keep + 1) capacity *= 2;
            // The old block is freed only after the new one is filled, so an allocation error
            // leaves the record with its earlier text.
            char *grown = static_cast<char *>(utMalloc(capacity));
            if (!grown) nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
            if (rec->length) std::memcpy(grown, rec->text, rec->length);
            utFree(rec->text);
            rec->text = grown;
            rec->capacity = capacity;
        }
        std::memcpy(rec->text + rec->length, text, keep);
        rec->length += keep;
        rec->text[rec->length] = '\0';
        if (rec->buffer && rec->buffer_size) {
            // The creator's buffer receives the start of the whole text, cut to fit: a size of 8
            // holds at most 7 bytes and the terminator.
            size_t copy = rec->length < rec->buffer_size - 1 ? rec->length : rec->buffer_size - 1;
            std::memcpy(rec->buffer, rec->text, copy);
            rec->buffer[copy] = '\0';
        }
    }
    if (rec->echo) pass_on(rec->previous, text, n);
}

ioCaptureRec d_create(char *buffer, size_t buffer_size, int echo, int flags, int mode, int limit)
{
    // Zeroed memory gives the null text, zero length and cleared installed flag that write_to and
    // d_set start from.
    ioCaptureRec rec = static_cast<ioCaptureRec>(utCalloc(1, sizeof(ioCaptureRec_tag)));
    if (!rec) return nullptr;
    rec->buffer = buffer;
    rec->buffer_size = buffer ? buffer_size : 0;
    if (rec->buffer_size) buffer[0] = '\0';
    rec->echo = echo;
    rec->flags = flags;
    rec->mode = mode;
    rec->limit = limit;
    return rec;
}

void d_set(ioCaptureRec rec, int flags)
{
    // Installing a record a second time would close the previous chain into a loop, and walks
    // along it might not end.
    if (!rec || rec->installed) return;
    rec->set_flags = flags;
    rec->previous = g_current;
    rec->installed = true;
    g_current = rec;
}

void d_delete(ioCaptureRec rec)
{
    if (!rec) return;
    if (rec->installed) {
        // Unlink wherever it sits, so an out-of-order delete cannot leave a dangling current.
        if (g_current == rec) {
            g_current = rec->previous;
        } else {
            // With C over B over A, deleting B makes C point to A.
            for (ioCaptureRec r = g_current; r; r = r->previous)
                if (r->previous == rec) {
                    r->previous = rec->previous;
                    break;
                }
        }
    }
    utFree(rec->text);
    utFree(rec);
}

const qzCaptureServices kDefaults = {d_create, d_set, d_delete};
qzCaptureServices g_s = kDefaults;

} // namespace

extern "C" {

void qz_capture_set_services(const qzCaptureServices *s)
{
    qzhost::install_layer(g_s, kDefaults, s);
}

void qz_capture_get_services(qzCaptureServices *out) { *out = g_s; }
void qz_capture_default_services(qzCaptureServices *out) { *out = kDefaults; }

ioCaptureRec ioCreateCaptureRec(char *buffer, size_t buffer_size, int echo, int flags, int mode, int limit)
{
    return g_s.ioCreateCaptureRec(buffer, buffer_size, echo, flags, mode, limit);
}
void ioSetCapture(ioCaptureRec record, int flags) { g_s.ioSetCapture(record, flags); }
void ioDeleteCaptureRec(ioCaptureRec record) { g_s.ioDeleteCaptureRec(record); }

void qz_io_write(const char *text)
{
    if (!text) return;
    pass_on(g_current, text, std::strlen(text));
}

ioCaptureRec qz_io_current_capture(void) { return g_current; }
const char *qz_io_capture_text(ioCaptureRec record)
{
    // The pointer is into the record itself, so a later write that grows the text, or deleting the
    // record, makes it stale.
    return record && record->text ? record->text : "";
}

} // extern "C"
