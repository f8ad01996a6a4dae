// The method table: creation, installers with their defaults, and the dispatchers that only
// forward, all generated from the slot list in wm.h.
#include "wm/wm_internal.h"

#include <cstring>

namespace {

// The defaults a driver gets for operations it leaves out: do nothing and return 0 (0.0 for
// doubles, null for handles). One instance per signature, so slots of one type share it.
template <class F> struct Default;
template <class R, class... A> struct Default<R (*)(A...)> {
    static R call(A...) { return R(); }
};

template <class T> T zero_value() { return T(); }
template <> void zero_value<void>() {}

template <class F> F with_default(F fn) { return fn ? fn : &Default<F>::call; }

} // namespace

#define QZ_NULL_POLICY_NOOP(fn) with_default(fn)
#define QZ_NULL_POLICY_ZERO(fn) with_default(fn)
#define QZ_NULL_POLICY_DZERO(fn) with_default(fn)
#define QZ_NULL_POLICY_KEPT(fn) (fn)

#define QZ_WM_DEFINE_INSTALLER(name, ret, params, args, nullp, disp)                               \
    void swm_##name(MethodRec methodRec, wm_##name##_fn fn) { methodRec->name = QZ_NULL_POLICY_##nullp(fn); }

#define QZ_WM_DEFINE_DISPATCH_FWD(name, ret, params, args) \
    ret wm_##name params { return qz_methods(w)->name args; }
#define QZ_WM_DEFINE_DISPATCH_GUARD(name, ret, params, args) \
    ret wm_##name params                                     \
    {                                                        \
        wm_##name##_fn fn = qz_methods(w)->name;             \
        if (!fn) return zero_value<ret>();                   \
        return fn args;                                      \
    }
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
    destroy_ColorPtr(methodRec->DrawModeColor);
    utFree(methodRec);
}

MethodRec wm_CreateWithWSIfcns(MethodRec t)
{
    MethodRec m = wm_Create();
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

void gwm_SetLineWidth(MethodRec m, wm_SetLineWidth_fn *out) { *out = m->SetLineWidth; }
void gwm_PaintRect(MethodRec m, wm_PaintRect_fn *out) { *out = m->PaintRect; }
void gwm_EraseRect(MethodRec m, wm_EraseRect_fn *out) { *out = m->EraseRect; }
void gwm_SetFGColor(MethodRec m, wm_SetFGColor_fn *out) { *out = m->SetFGColor; }

} // extern "C"
