// Trap frames: run a step so that a host error raised inside it, whether the host throws or
// jumps to its error-return point, comes back to the frame that ran it.
#pragma once
#include "qzgui/host.h"

#include <exception>

namespace qzhost {

// Runs body(data) with utLongjmpFcn as the exception function, a cleanup boundary marked in
// the error context and this frame as the error-return point; all three are put back before it
// returns. True when body raised a host error: error then holds a thrown exception, or stays
// empty when the error arrived by a jump.
bool run_trapped(void (*body)(void *), void *data, std::exception_ptr &error);

// As run_trapped, but only the error-return point is set: for frames that release what they
// hold and send the error on, invisible to the host's exception function and error context.
bool run_guarded(void (*body)(void *), void *data, std::exception_ptr &error);

// Sends a trapped error on to the next error-return point the way it arrived.
[[noreturn]] void reraise(std::exception_ptr &error);

// run_trapped and run_guarded for a callable; what it holds must not need destruction.
template <class F> bool trapped(F &step, std::exception_ptr &error)
{
    return run_trapped([](void *f) { (*static_cast<F *>(f))(); }, &step, error);
}
template <class F> bool guarded(F &step, std::exception_ptr &error)
{
    return run_guarded([](void *f) { (*static_cast<F *>(f))(); }, &step, error);
}

// Runs step; when it raises a host error, runs undo and sends the error on. The frame that
// calls this must itself hold nothing that needs destruction.
template <class Step, class Undo> void undo_on_error(Step step, Undo undo)
{
    std::exception_ptr error;
    if (guarded(step, error)) {
        undo();
        reraise(error);
    }
}

} // namespace qzhost
