// Per-stream notes of the BMP reader, for streams whose info header cannot be read again when
// their pixels are read. A note lives in a list shared by every thread, under one lock, and
// is never evicted: it goes when the pixel reader takes it, when a new header is read from the
// stream, or when the stream's descriptor is found closed (or naming another file), so a
// stream closed before its pixels leaves nothing for long.
#include "support/bmp_internal.h"

#include <sys/stat.h>

#include <mutex>

namespace {

// Which open file a stream reads: its descriptor and the file that descriptor names. Streams
// without a descriptor (memory and cookie streams) have fd -1.
struct Identity {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
};

Identity identity_of(FILE *fp)
{
    Identity id;
    const int fd = fileno(fp);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0) {
        id.fd = fd;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
    }
    return id;
}

bool same(const Identity &a, const Identity &b) { return a.fd == b.fd && a.dev == b.dev && a.ino == b.ino; }

// A noted stream whose descriptor is closed or now names another file has been closed.
bool closed(const Identity &id)
{
    if (id.fd < 0) return false;
    struct stat st;
    return fstat(id.fd, &st) != 0 || st.st_dev != id.dev || st.st_ino != id.ino;
}

struct Node {
    Node *next;
    FILE *fp;
    Identity id;
    qzbmp::Announced what;
};

std::mutex g_lock;
Node *g_notes = nullptr;

void unlink(Node **link)
{
    Node *n = *link;
    *link = n->next;
    utFree(n);
}

// Removes the note of fp (whatever file it was about) and, with purge, those of closed streams.
void remove_locked(FILE *fp, bool purge)
{
    for (Node **link = &g_notes; *link;) {
        if ((*link)->fp == fp || (purge && closed((*link)->id)))
            unlink(link);
        else
            link = &(*link)->next;
    }
}

} // namespace

namespace qzbmp {

bool keep_note(FILE *fp, const Announced &what)
{
    Node *n = static_cast<Node *>(utMalloc(sizeof(Node)));
    if (!n) return false;
    *n = Node{nullptr, fp, identity_of(fp), what};
    std::lock_guard<std::mutex> hold(g_lock);
    remove_locked(fp, true);
    n->next = g_notes;
    g_notes = n;
    return true;
}

bool take_note(FILE *fp, Announced *what)
{
    const Identity id = identity_of(fp);
    std::lock_guard<std::mutex> hold(g_lock);
    for (Node **link = &g_notes; *link; link = &(*link)->next) {
        if ((*link)->fp != fp) continue;
        // Another stream at the address of a closed one does not inherit its note.
        const bool ours = same((*link)->id, id);
        if (ours) *what = (*link)->what;
        unlink(link);
        return ours;
    }
    return false;
}

void drop_note(FILE *fp)
{
    std::lock_guard<std::mutex> hold(g_lock);
    remove_locked(fp, false);
}

int pending_notes()
{
    std::lock_guard<std::mutex> hold(g_lock);
    int count = 0;
    for (const Node *n = g_notes; n; n = n->next) ++count;
    return count;
}

} // namespace qzbmp
