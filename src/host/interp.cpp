// Default interpreter: a registry of named functions, reached by name or function handle.
#include "qzgui/host.h"
#include "host/layer.h"
#include "host/trap.h"

#include <cstring>
#include <map>
#include <string>

namespace {

struct Entry {
    qzInterpFunction function;
    void *user_data;
};

std::map<std::string, Entry> &registry()
{
    static std::map<std::string, Entry> r;
    return r;
}

bool g_terminated = false;

// Names and error texts live in static storage, reused by every lookup: a host error may
// long-jump out of these frames, so none of them may own memory. A name is not used once its
// function runs, so nested calls cannot disturb it.
std::string &name_buffer()
{
    static std::string name;
    return name;
}

Entry lookup(const std::string &name, const char *undefined_prefix)
{
    auto it = registry().find(name);
    if (it == registry().end()) {
        static std::string message;
        message.assign(undefined_prefix);
        message += name;
        message += "'.";
        nyErrMsgTxt(message.c_str());
    }
    return it->second;
}

// The result becomes the caller's only when the function returns: an error leaves nothing the
// caller would have to destroy.
int call(const Entry &entry, int nargout, nyArray **result, int nargin, nyArray **argv)
{
    nyArray *local = nullptr;
    int status = 0;
    qzhost::undo_on_error([&] { status = entry.function(entry.user_data, nargout, &local, nargin, argv); },
                          [&] {
                              if (local) nyDestroyArray(local);
                          });
    if (result)
        *result = local;
    else if (local)
        nyDestroyArray(local);
    return status;
}

int d_feval(int nargout, nyArray **result, int argc, nyArray **argv)
{
    if (argc < 1 || !argv) nyErrMsgTxt("Not enough input arguments.");
    std::string &name = name_buffer();
    if (const char *text = nyGetChars(argv[0]))
        name = text;
    else if (const char *fn = nyGetFunctionHandleName(argv[0]))
        name = fn;
    else
        nyErrMsgTxt("Argument must contain a string or function handle.");
    const Entry entry = lookup(name, "Undefined function '");
    return call(entry, nargout, result, argc - 1, argv + 1);
}

int d_eval(const char *command, int nargout, int, nyArray **result)
{
    const char *begin = command ? command : "";
    const char *end = begin + std::strlen(begin);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (begin < end && blank(*begin)) ++begin;
    while (end > begin && blank(end[-1])) --end;
    if (end > begin && end[-1] == ';') --end;
    while (end > begin && blank(end[-1])) --end;
    std::string &name = name_buffer();
    name.assign(begin, end);
    const Entry entry = lookup(name, "Undefined function or variable '");
    return call(entry, nargout, result, 0, nullptr);
}

int d_is_terminated() { return g_terminated ? 1 : 0; }

const qzInterpreterServices kDefaults = {d_eval, d_feval, d_is_terminated};
qzInterpreterServices g_s = kDefaults;

} // namespace

extern "C" {

void qz_interp_set_services(const qzInterpreterServices *s)
{
    qzhost::install_layer(g_s, kDefaults, s);
}

void qz_interp_get_services(qzInterpreterServices *out) { *out = g_s; }
void qz_interp_default_services(qzInterpreterServices *out) { *out = kDefaults; }

int inEvalExpInWS(const char *command, int nargout, int options, nyArray **result)
{
    return g_s.inEvalExpInWS(command, nargout, options, result);
}

int inFullFevalFcn(int nargout, nyArray **result, int argc, nyArray **argv)
{
    return g_s.inFullFevalFcn(nargout, result, argc, argv);
}

int inIsTerminated(void) { return g_s.inIsTerminated(); }

void qz_interp_register_function(const char *name, qzInterpFunction function, void *user_data)
{
    if (!name) return;
    if (function)
        registry()[name] = Entry{function, user_data};
    else
        registry().erase(name);
}

void qz_interp_clear_functions(void) { registry().clear(); }
void qz_interp_set_terminated(int terminated) { g_terminated = terminated != 0; }

} // extern "C"
