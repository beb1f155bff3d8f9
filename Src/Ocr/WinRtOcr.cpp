/*
 * Runs the text recognition built into Windows on a block of pixels and returns lines of text with
 * word boxes, or an error message. The pixels are copied into a platform buffer and from there
 * into a bitmap, an engine is created for an available language, and its asynchronous result is
 * awaited and converted. Platform calls go through check, which turns a failed HRESULT into an
 * exception, and runPlatformOcr catches it and puts the message into the result. Interface
 * pointers are held in Ref, so they are released on that path too.
 */
#include "Ocr/WinRtOcr.h"

#include <windows.h>
#include <inspectable.h>
#include <roapi.h>
#include <winstring.h>

#include <cstring>

// The few WinRT interfaces the engine uses, declared by their vtable order (IInspectable's six slots first).
namespace {

// Has to keep the layout of the platform's rectangle, four floats in this order, because
// get_BoundingRect writes straight into it.
struct WinRect {
    float x, y, width, height;
};

struct ILanguageFactory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateLanguage(HSTRING tag, IInspectable** language) = 0;
};
// A call finds its method by position, so methods that are not called here must still be declared
// to hold their slots. Methods may be left off at the end of an interface but not in the middle.
struct IOcrEngineStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_MaxImageDimension(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AvailableRecognizerLanguages(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsLanguageSupported(IInspectable* language, boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE TryCreateFromLanguage(IInspectable* language, IInspectable** engine) = 0;
    virtual HRESULT STDMETHODCALLTYPE TryCreateFromUserProfileLanguages(IInspectable** engine) = 0;
};
struct IOcrEngine : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE RecognizeAsync(IInspectable* bitmap, IInspectable** operation) = 0;
};
struct IAsyncInfo : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Status(int* status) = 0;  // 0 started, 1 completed, 2 cancelled, 3 error
    virtual HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* code) = 0;
};
// The platform's type is generic and has a separate IID for each result type. This declaration has
// none and is applied by a cast to the pointer that RecognizeAsync returns.
struct IAsyncOperationOfInspectable : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_Completed(IUnknown* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Completed(IUnknown** handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResults(IInspectable** result) = 0;
};
struct IOcrResult : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Lines(IInspectable** lines) = 0;
};
// Stands for the views of lines and of words alike, since the slots are the same whatever the item
// type. forEachItem queries the items for their real interface.
struct IVectorViewOfInspectable : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, IInspectable** item) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) = 0;
};
struct IOcrLine : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Words(IInspectable** words) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Text(HSTRING* text) = 0;
};
struct IOcrWord : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_BoundingRect(WinRect* rect) = 0;
};
struct IBufferFactory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Create(UINT32 capacity, IInspectable** buffer) = 0;
};
struct IBuffer : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Capacity(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Length(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Length(UINT32 value) = 0;
};
// Derives from IUnknown directly, unlike the others, so its method follows three slots and not
// six. Changing the base would make the call land on the wrong entry.
struct IBufferByteAccess : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Buffer(BYTE** bytes) = 0;
};
struct ISoftwareBitmapFactory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Create(int format, int width, int height, IInspectable** bitmap) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateWithAlpha(int format, int width, int height, int alpha,
                                                      IInspectable** bitmap) = 0;
};
struct ISoftwareBitmap : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_BitmapPixelFormat(int*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BitmapAlphaMode(int*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PixelWidth(int*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PixelHeight(int*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(boolean*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DpiX(double) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DpiX(double*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DpiY(double) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DpiY(double*) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockBuffer(int mode, IInspectable** buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyTo(IInspectable* bitmap) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyFromBuffer(IInspectable* buffer) = 0;
};

// These have to match the platform's own identifiers digit for digit; with a wrong one the query
// for that interface fails.
const IID IID_ILanguageFactory = {0x9b0252ac, 0x0c27, 0x44f8, {0xb7, 0x92, 0x97, 0x93, 0xfb, 0x66, 0xc6, 0x3e}};
const IID IID_IOcrEngineStatics = {0x5bffa85a, 0x3384, 0x3540, {0x99, 0x40, 0x69, 0x91, 0x20, 0xd4, 0x28, 0xa8}};
const IID IID_IOcrEngine = {0x5a14bc41, 0x5b76, 0x3140, {0xb6, 0x80, 0x88, 0x25, 0x56, 0x26, 0x83, 0xac}};
const IID IID_IOcrResult = {0x9bd235b2, 0x175b, 0x3d6a, {0x92, 0xe2, 0x38, 0x8c, 0x20, 0x6e, 0x2f, 0x63}};
const IID IID_IOcrLine = {0x0043a16f, 0xe31f, 0x3a24, {0x89, 0x9c, 0xd4, 0x44, 0xbd, 0x08, 0x81, 0x24}};
const IID IID_IOcrWord = {0x3c2a477a, 0x5cd9, 0x3525, {0xba, 0x2a, 0x23, 0xd1, 0xe0, 0xa6, 0x8a, 0x1d}};
const IID IID_IAsyncInfo = {0x00000036, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IBufferFactory = {0x71af914d, 0xc10f, 0x484b, {0xbc, 0x50, 0x14, 0xbc, 0x62, 0x3b, 0x3a, 0x27}};
const IID IID_IBuffer = {0x905a0fe0, 0xbc53, 0x11df, {0x8c, 0x49, 0x00, 0x1e, 0x4f, 0xc6, 0x86, 0xda}};
const IID IID_IBufferByteAccess = {0x905a0fef, 0xbc53, 0x11df, {0x8c, 0x49, 0x00, 0x1e, 0x4f, 0xc6, 0x86, 0xda}};
const IID IID_ISoftwareBitmapFactory = {0xc99feb69, 0x2d62, 0x4d47, {0xa6, 0xb3, 0x4f, 0xdb, 0x6a, 0x07, 0xfd, 0xf8}};
const IID IID_ISoftwareBitmap = {0x689e0708, 0x7eef, 0x483f, {0x96, 0x3f, 0xda, 0x93, 0x88, 0x18, 0xe0, 0x73}};

// Four bytes a pixel in the order blue, green, red, alpha. With the alpha mode below the fourth
// byte has no effect on the picture.
constexpr int kPixelFormatBgra8 = 87;
constexpr int kAlphaModeIgnore = 2;

// Owns one interface pointer.
template <class T>
struct Ref {
    // Null until a call fills it in through put, and released once by the destructor. Copying is
    // disabled because two holders of one pointer would release it twice.
    T* p = nullptr;
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
    // For output parameters, and meant for an empty Ref: a pointer already held would be
    // overwritten without being released.
    void** put() { return reinterpret_cast<void**>(&p); }
    IInspectable** putInspectable() { return reinterpret_cast<IInspectable**>(&p); }
};

// A platform failure: carries its HRESULT up to the caller.
struct PlatformError {
    HRESULT hr;
};

// Success codes other than S_OK pass as well, so a call that may succeed with a null object needs
// its own test afterwards.
void check(HRESULT hr) {
    if (FAILED(hr)) throw PlatformError{hr};
}

template <class T>
void query(IUnknown* from, const IID& iid, Ref<T>& to) {
    // Turns a null object into an ordinary platform failure, so that a call which succeeded
    // without a result does not lead to a null dereference.
    if (!from) throw PlatformError{E_POINTER};
    check(from->QueryInterface(iid, to.put()));
}

struct HString {
    HSTRING h = nullptr;
    // The length leaves out the terminator. If creation fails, the exception leaves the
    // constructor and the destructor does not run.
    explicit HString(const wchar_t* text) { check(WindowsCreateString(text, UINT32(wcslen(text)), &h)); }
    ~HString() { WindowsDeleteString(h); }
};

template <class T>
void factory(const wchar_t* className, const IID& iid, Ref<T>& to) {
    // Requires the Windows Runtime to be initialised on this thread, which runPlatformOcr does
    // first. A class that the system does not have fails here and ends up as the run's error.
    HString name(className);
    check(RoGetActivationFactory(name.h, iid, to.put()));
}

}  // namespace

std::wstring platformErrorText(HRESULT hr) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast and the LocalFree below. IGNORE_INSERTS is needed because no arguments are supplied
    // for placeholders in the message.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, DWORD(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // If no message is found, n is 0 and the text stays empty, which leads on to the fallbacks
    // below.
    std::wstring text(buffer ? buffer : L"", n);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    if (!text.empty()) return text;
    // The system's words for the codes of a platform engine that is missing, where the system has no message
    // table for them (Wine).
    switch (hr) {
        case REGDB_E_CLASSNOTREG: return L"Class not registered";
        case E_NOINTERFACE: return L"No such interface supported";
        case CO_E_NOTINITIALIZED: return L"CoInitialize has not been called.";
        case E_ABORT: return L"Operation aborted";
        default: break;
    }
    // The last fallback names the code in hexadecimal, so E_FAIL appears as 0x80004005.
    wchar_t code[64];
    swprintf(code, 64, L"系统 OCR 识别失败（0x%08X）", unsigned(hr));
    return code;
}

namespace {

// The first engine of the preferred languages, else one of the user's languages; null when there is none.
void createSystemOcrEngine(IOcrEngineStatics* statics, Ref<IOcrEngine>& engine) {
    Ref<ILanguageFactory> languages;
    factory(L"Windows.Globalization.Language", IID_ILanguageFactory, languages);
    for (const wchar_t* tag : {L"zh-Hans-CN", L"zh-CN", L"en-US", L"en"}) {
        // The try is inside the loop so that a failure with one tag moves on to the next instead
        // of ending the search.
        try {
            HString name(tag);
            Ref<IInspectable> language;
            check(languages->CreateLanguage(name.h, language.putInspectable()));
            boolean supported = false;
            check(statics->IsLanguageSupported(language.p, &supported));
            if (!supported) continue;
            Ref<IInspectable> created;
            check(statics->TryCreateFromLanguage(language.p, created.putInspectable()));
            // The call can succeed and still return no engine; the next tag is then tried.
            if (created) {
                query(created.p, IID_IOcrEngine, engine);
                return;
            }
        } catch (const PlatformError&) {
        }
    }
    // Reached when none of the preferred tags gave an engine. A null result here leaves engine
    // empty without an exception, and the caller reports the missing language pack.
    Ref<IInspectable> created;
    check(statics->TryCreateFromUserProfileLanguages(created.putInspectable()));
    if (created) query(created.p, IID_IOcrEngine, engine);
}

// get_Text hands over a string that the caller has to delete, so its characters are copied out
// first. The length is passed explicitly, so the copy does not depend on a terminator.
std::wstring lineText(IOcrLine* line) {
    HSTRING text = nullptr;
    check(line->get_Text(&text));
    UINT32 length = 0;
    const wchar_t* raw = WindowsGetStringRawBuffer(text, &length);
    std::wstring result(raw ? raw : L"", raw ? length : 0);
    WindowsDeleteString(text);
    return result;
}

// Calls visit with each item of a platform vector view, queried for the item interface T.
template <class T, class Visit>
void forEachItem(IInspectable* view, const IID& iid, Visit visit) {
    auto* items = reinterpret_cast<IVectorViewOfInspectable*>(view);
    UINT32 count = 0;
    check(items->get_Size(&count));
    for (UINT32 i = 0; i < count; ++i) {
        // Both holders live for one turn of the loop. The pointer given to visit is therefore
        // borrowed and must not be kept after it returns.
        Ref<IInspectable> item;
        check(items->GetAt(i, item.putInspectable()));
        Ref<T> typed;
        query(item.p, iid, typed);
        visit(typed.p);
    }
}

// Appends the lines in the platform's order, each with its text and the boxes of its words in
// bitmap pixels. A failure part way leaves the earlier lines in out, and runPlatformOcr clears
// them.
void readLines(IInspectable* resultObject, std::vector<SystemOcrLine>& out) {
    Ref<IOcrResult> result;
    query(resultObject, IID_IOcrResult, result);
    Ref<IInspectable> lines;
    check(result->get_Lines(lines.putInspectable()));
    // forEachItem uses the view without a test, so a null one has to be stopped here.
    if (!lines) throw PlatformError{E_POINTER};
    forEachItem<IOcrLine>(lines.p, IID_IOcrLine, [&](IOcrLine* line) {
        SystemOcrLine converted;
        converted.text = lineText(line);
        Ref<IInspectable> words;
        check(line->get_Words(words.putInspectable()));
        if (!words) throw PlatformError{E_POINTER};
        forEachItem<IOcrWord>(words.p, IID_IOcrWord, [&](IOcrWord* word) {
            WinRect rect{};
            check(word->get_BoundingRect(&rect));
            converted.words.push_back({rect.x, rect.y, rect.width, rect.height});
        });
        out.push_back(std::move(converted));
    });
}

}  // namespace

// Blocks the calling thread until the recognition ends. pixels must hold width * height * 4 bytes,
// with the rows following each other without gaps. No exception leaves the function: failures come
// back in run.error with no lines.
SystemOcrRun runPlatformOcr(int32_t width, int32_t height, const uint8_t* pixels) {
    SystemOcrRun run;
    // The result is kept and not checked, because the thread may already be initialised in another
    // mode; the work goes on, but that failed call must not be balanced at the end.
    HRESULT init = RoInitialize(RO_INIT_MULTITHREADED);
    try {
        // Four bytes a pixel, so 1920 by 1080 gives 8,294,400.
        UINT32 size = UINT32(uint64_t(width) * uint64_t(height) * 4);
        Ref<IBufferFactory> buffers;
        factory(L"Windows.Storage.Streams.Buffer", IID_IBufferFactory, buffers);
        Ref<IInspectable> bufferObject;
        check(buffers->Create(size, bufferObject.putInspectable()));
        Ref<IBuffer> buffer;
        query(bufferObject.p, IID_IBuffer, buffer);
        // A new buffer has a capacity but a length of 0. The length must be set for CopyFromBuffer
        // to see the pixels.
        check(buffer->put_Length(size));
        Ref<IBufferByteAccess> bytes;
        query(bufferObject.p, IID_IBufferByteAccess, bytes);
        BYTE* target = nullptr;
        check(bytes->Buffer(&target));
        memcpy(target, pixels, size);

        Ref<ISoftwareBitmapFactory> bitmaps;
        factory(L"Windows.Graphics.Imaging.SoftwareBitmap", IID_ISoftwareBitmapFactory, bitmaps);
        Ref<IInspectable> bitmapObject;
        check(bitmaps->CreateWithAlpha(kPixelFormatBgra8, width, height, kAlphaModeIgnore,
                                       bitmapObject.putInspectable()));
        Ref<ISoftwareBitmap> bitmap;
        query(bitmapObject.p, IID_ISoftwareBitmap, bitmap);
        check(bitmap->CopyFromBuffer(bufferObject.p));

        Ref<IOcrEngineStatics> statics;
        factory(L"Windows.Media.Ocr.OcrEngine", IID_IOcrEngineStatics, statics);
        Ref<IOcrEngine> engine;
        createSystemOcrEngine(statics.p, engine);
        // A missing engine is an expected state and not a platform failure, so it gets its own
        // message telling the user what to install.
        if (!engine) {
            run.error = L"未安装可用的 OCR 语言包（可在系统设置中添加中文）";
        } else {
            Ref<IInspectable> operationObject;
            check(engine->RecognizeAsync(bitmap.p, operationObject.putInspectable()));
            Ref<IAsyncInfo> info;
            query(operationObject.p, IID_IAsyncInfo, info);
            // Wait for the platform without a time-out: the status leaves "started" when the work ends.
            int status = 0;
            for (;;) {
                check(info->get_Status(&status));
                if (status != 0) break;
                // The pause keeps the wait from using a whole processor core, at the cost of
                // noticing the end up to a few milliseconds late.
                Sleep(5);
            }
            // A cancelled operation has no result to fetch, so it is reported through the same
            // path as a failed call.
            if (status == 2) throw PlatformError{HRESULT_FROM_WIN32(ERROR_CANCELLED)};
            if (status == 3) {
                HRESULT code = E_FAIL;
                // Not checked on purpose of the fallback: if the code cannot be read, E_FAIL set
                // above is thrown.
                info->get_ErrorCode(&code);
                throw PlatformError{code};
            }
            // Reached with the status at completed, the state in which the results may be fetched.
            auto* operation = reinterpret_cast<IAsyncOperationOfInspectable*>(operationObject.p);
            Ref<IInspectable> resultObject;
            check(operation->GetResults(resultObject.putInspectable()));
            if (!resultObject) run.error = L"系统 OCR 识别失败";
            else readLines(resultObject.p, run.lines);
        }
    } catch (const PlatformError& e) {
        // Lines read before the failure are dropped, so an error does not arrive together with
        // half a result.
        run.lines.clear();
        run.error = platformErrorText(e.hr);
    } catch (...) {
        run.lines.clear();
        run.error = L"系统 OCR 识别失败";
    }
    // Balances a successful RoInitialize, including one that found the thread already initialised.
    // It has to stay after the try block, whose end releases the interface pointers while the
    // runtime is still up.
    if (SUCCEEDED(init)) RoUninitialize();
    return run;
}
