// Default graphics host: a single root object with a small property store.
#include "qzgui/host.h"
#include "host/layer.h"

#include <map>
#include <string>

namespace {
// Keeps integer and string properties by name for one root object, the only object the default
// lookups accept. Setters write straight to this store, while get_root_object, goGetInt and
// goGetString go through the replaceable table g_host.
struct RootObject {
    std::map<std::string, int> ints;
    std::map<std::string, std::string> strings;
};
RootObject &root()
{
    static RootObject r;
    return r;
}

void *default_get_root() { return &root(); }

// A foreign object, a null name and a missing property all read as 0, just like a stored 0.
int default_get_int(void *object, const char *property)
{
    if (object != &root() || !property) return 0;
    auto it = root().ints.find(property);
    return it == root().ints.end() ? 0 : it->second;
}

// The text belongs to the store: it is valid only until that property is set again or erased, or
// the root is reset.
const char *default_get_string(void *object, const char *property)
{
    if (object != &root() || !property) return nullptr;
    auto it = root().strings.find(property);
    return it == root().strings.end() ? nullptr : it->second.c_str();
}

const qzGraphicsHost kDefaults = {default_get_root, default_get_int, default_get_string};
qzGraphicsHost g_host = kDefaults;

} // namespace

extern "C" {

void qz_gh_set_host(const qzGraphicsHost *host)
{
    qzhost::install_layer(g_host, kDefaults, host);
}

void qz_gh_get_host(qzGraphicsHost *out) { *out = g_host; }

void qz_gh_set_root_int(const char *property, int value) { root().ints[property] = value; }

// A null value removes the property, so later reads give null and not an empty string.
void qz_gh_set_root_string(const char *property, const char *value)
{
    if (value)
        root().strings[property] = value;
    else
        root().strings.erase(property);
}

void qz_gh_reset_root(void)
{
    root().ints.clear();
    root().strings.clear();
}

void *get_root_object(void) { return g_host.get_root_object(); }
int goGetInt(void *object, const char *property) { return g_host.goGetInt(object, property); }
const char *goGetString(void *object, const char *property) { return g_host.goGetString(object, property); }

} // extern "C"
