#pragma once
// The few Direct2D SVG interfaces the program uses, which the MinGW headers do not declare. The slots of the
// device-context generations between ID2D1DeviceContext and ID2D1DeviceContext5 are never called through this
// declaration; they only keep the table layout in step with the system's.
#include <d2d1_1.h>
#include <objidl.h>

// A parsed SVG document; only created, drawn and released here.
struct ID2D1SvgDocument : public ID2D1Resource {};

struct ID2D1DeviceContext5 : public ID2D1DeviceContext {
    // ID2D1DeviceContext1 (3), ID2D1DeviceContext2 (11), ID2D1DeviceContext3 (2), ID2D1DeviceContext4 (7).
    virtual void STDMETHODCALLTYPE unusedSlot01() = 0;
    virtual void STDMETHODCALLTYPE unusedSlot02() = 0;
    virtual void STDMETHODCALLTYPE unusedSlot03() = 0;
    virtual void STDMETHODCALLTYPE unusedSlot04() = 0;
    virtual void STDMETHODCALLTYPE unusedSlot05() = 0;
    virtual void STDMETHODCALLTYPE unusedSlot06() = 0;
    virtual void STDMETHODCALLTYPE unusedSlot07() = 0;
    virtual void STDMETHODCALLTYPE unusedSlot08() = 0;
    virtual void STDMETHODCALLTYPE unusedSlot09() = 0;
    virtual void STDMETHODCALLTYPE unusedSlot10() = 0;
    virtual void STDMETHODCALLTYPE unusedSlot11() = 0;
    virtual void STDMETHODCALLTYPE unusedSlot12() = 0;
    virtual void STDMETHODCALLTYPE unusedSlot13() = 0;
    virtual void STDMETHODCALLTYPE unusedSlot14() = 0;
    virtual void STDMETHODCALLTYPE unusedSlot15() = 0;
    virtual void STDMETHODCALLTYPE unusedSlot16() = 0;
    virtual void STDMETHODCALLTYPE unusedSlot17() = 0;
    virtual void STDMETHODCALLTYPE unusedSlot18() = 0;
    virtual void STDMETHODCALLTYPE unusedSlot19() = 0;
    virtual void STDMETHODCALLTYPE unusedSlot20() = 0;
    virtual void STDMETHODCALLTYPE unusedSlot21() = 0;
    virtual void STDMETHODCALLTYPE unusedSlot22() = 0;
    virtual void STDMETHODCALLTYPE unusedSlot23() = 0;
    // ID2D1DeviceContext5
    virtual HRESULT STDMETHODCALLTYPE CreateSvgDocument(IStream* inputXmlStream, D2D1_SIZE_F viewportSize,
                                                        ID2D1SvgDocument** svgDocument) = 0;
    virtual void STDMETHODCALLTYPE DrawSvgDocument(ID2D1SvgDocument* svgDocument) = 0;
};
__CRT_UUID_DECL(ID2D1DeviceContext5, 0x7836d248, 0x68cc, 0x4df6, 0xb9, 0xe8, 0xde, 0x99, 0x1b, 0xf6, 0x2e, 0xb7)
