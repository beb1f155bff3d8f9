// Switching the input method on and off for a window. The window's own input context is taken away once and
// kept; enabling gives it back (or a new one) and activates the text services thread manager, disabling leaves
// the window without a context, so keys arrive as plain keys. Process-wide state, UI thread only.
#include <windows.h>
#include <imm.h>
#include <msctf.h>

#include "Annot/AnnotHost.h"

namespace {

// {529A9E6B-6587-4F23-AB9E-9C7D683E3C50}: the text services thread manager.
const CLSID kThreadMgrClass = {0x529a9e6b, 0x6587, 0x4f23, {0xab, 0x9e, 0x9c, 0x7d, 0x68, 0x3e, 0x3c, 0x50}};

struct ImeState {
    HWND window = nullptr;
    HIMC keptContext = nullptr;
    bool tookOver = false;
    ITfThreadMgr* threadMgr = nullptr;  // made once, never released
    bool threadMgrTried = false;
};

ImeState& imeState() {
    static ImeState state;
    return state;
}

}  // namespace

void setImeEnabled(HWND window, bool enable) {
    if (!window) return;
    ImeState& st = imeState();
    if (!st.tookOver || window != st.window) {
        st.window = window;
        st.keptContext = ImmAssociateContext(window, nullptr);
        st.tookOver = true;
    }
    if (!st.threadMgrTried) {
        st.threadMgrTried = true;
        if (FAILED(CoCreateInstance(kThreadMgrClass, nullptr, CLSCTX_INPROC_SERVER, __uuidof(ITfThreadMgr),
                                    reinterpret_cast<void**>(&st.threadMgr))))
            st.threadMgr = nullptr;
    }
    if (enable) {
        if (st.threadMgr) {
            TfClientId client = 0;
            st.threadMgr->Activate(&client);
        }
        HIMC context = st.keptContext ? st.keptContext : ImmCreateContext();
        if (!st.keptContext) st.keptContext = context;
        ImmAssociateContext(window, context);
    } else {
        if (st.threadMgr) st.threadMgr->Deactivate();
        ImmAssociateContext(window, nullptr);
    }
}
