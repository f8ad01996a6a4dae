// The method table: creation, installers with their defaults, and the dispatchers that only
// forward, all generated from the slot list in wm.h.
#include "wm/wm_internal.h"

#include <cstring>

namespace {
// Value-initialises the result, so a dispatcher that can't forward answers null for a pointer type
// and 0 for a number.
template <class T> T zero_value() { return T(); }
// Lets the same return statement serve void slots: C++ accepts returning a void expression from a
// void function.
template <> void zero_value<void>() {}
} // namespace

// The first three policies expand alike; what a null install then does is decided by the slot's
// wm_default_ function.
#define QZ_NULL_POLICY_NOOP(name, fn) ((fn) ? (fn) : wm_default_##name)
#define QZ_NULL_POLICY_ZERO(name, fn) ((fn) ? (fn) : wm_default_##name)
#define QZ_NULL_POLICY_DZERO(name, fn) ((fn) ? (fn) : wm_default_##name)
// Null is stored as given, so a slot with this policy can be empty and must be tested before it is
// called.
#define QZ_NULL_POLICY_KEPT(name, fn) (fn)

// The nullp column is pasted into a policy macro name, which settles at compile time what a null
// fn becomes. A null table is ignored.
#define QZ_WM_DEFINE_INSTALLER(name, ret, params, args, nullp, disp) \
    void swm_##name(MethodRec methodRec, wm_##name##_fn fn)          \
    {                                                                \
        if (methodRec) methodRec->name = QZ_NULL_POLICY_##nullp(name, fn); \
    }

#define QZ_WM_DEFINE_DISPATCH_FWD(name, ret, params, args) \
    ret wm_##name params                                   \
    {                                                      \
        QZ_WM_METHODS_OR_RETURN(m, w, zero_value<ret>());  \
        return qz_slot(m, name) args;                      \
    }
// The slot is read once into fn, so the pointer tested is the pointer called. An empty slot gives
// the zero value.
#define QZ_WM_DEFINE_DISPATCH_GUARD(name, ret, params, args) \
    ret wm_##name params                                     \
    {                                                        \
        QZ_WM_METHODS_OR_RETURN(m, w, zero_value<ret>());    \
        wm_##name##_fn fn = m->name;                         \
        if (!fn) return zero_value<ret>();                   \
        return fn args;                                      \
    }
// Expands to nothing: such a slot still gets its installer above, but its dispatcher has to be
// written by hand.
#define QZ_WM_DEFINE_DISPATCH_OWN(name, ret, params, args)
#define QZ_WM_DEFINE_DISPATCH(name, ret, params, args, nullp, disp) \
    QZ_WM_DEFINE_DISPATCH_##disp(name, ret, params, args)

extern "C" {

QZ_WM_SLOTS(QZ_WM_DEFINE_INSTALLER)
QZ_WM_SLOTS(QZ_WM_DEFINE_DISPATCH)

MethodRec wm_Create(void)
{
    MethodRec m = static_cast<MethodRec>(utCallocWithCheck(1, sizeof(MethodRec_tag)));
    m->LineMarker = MarkerNone;
    m->MarkerSize = 1.0;
    m->Scale = 1.0;
    // Installing null applies each slot's null policy, so one with a default receives that
    // function here.
    swm_KeydownFcn(m, nullptr);
    swm_KeyupFcn(m, nullptr);
    swm_ButtondownFcn(m, nullptr);
    swm_ButtonmotionFcn(m, nullptr);
    swm_ButtonupFcn(m, nullptr);
    swm_ExposeFcn(m, nullptr);
    swm_ResizeFcn(m, nullptr);
    swm_SetControlTemplateRegion(m, nullptr);
    return m;
}

void wm_Destroy(MethodRec methodRec)
{
    if (!methodRec) return;
    // The table owns this color, so it goes first, while the field can still be read. The font
    // cache is not released here.
    destroy_ColorPtr(methodRec->DrawModeColor);
    utFree(methodRec);
}

MethodRec wm_CreateWithWSIfcns(MethodRec t)
{
    MethodRec m = wm_Create();
    if (!t) return m;
    // Plain assignments bypass the installers' null policy: these slots end up exactly as t holds
    // them, null included. DrawModeColor is not copied, so the two tables never free the same
    // color.
    m->DrawStringIntoBitmap = t->DrawStringIntoBitmap;
    m->ExposeFcn = t->ExposeFcn;
    m->ResizeFcn = t->ResizeFcn;
    m->KeydownFcn = t->KeydownFcn;
    m->KeyupFcn = t->KeyupFcn;
    m->ButtondownFcn = t->ButtondownFcn;
    m->ButtonmotionFcn = t->ButtonmotionFcn;
    m->ButtonupFcn = t->ButtonupFcn;
    m->CloseWindow = t->CloseWindow;
    m->AllocateFixedColors = t->AllocateFixedColors;
    m->DeallocateFixedColors = t->DeallocateFixedColors;
    m->CreateWSCData = t->CreateWSCData;
    m->DestroyWSCData = t->DestroyWSCData;
    m->CreateToolbar = t->CreateToolbar;
    m->UIMenuFcn = t->UIMenuFcn;
    m->SetFixedMenuBar = t->SetFixedMenuBar;
    return m;
}

// These getters write null for a null table, so the caller's variable is set whenever out is
// given.
void gwm_SetLineWidth(MethodRec m, wm_SetLineWidth_fn *out) { if (out) *out = m ? m->SetLineWidth : nullptr; }
void gwm_PaintRect(MethodRec m, wm_PaintRect_fn *out) { if (out) *out = m ? m->PaintRect : nullptr; }
void gwm_EraseRect(MethodRec m, wm_EraseRect_fn *out) { if (out) *out = m ? m->EraseRect : nullptr; }
void gwm_SetFGColor(MethodRec m, wm_SetFGColor_fn *out) { if (out) *out = m ? m->SetFGColor : nullptr; }

} // extern "C"
