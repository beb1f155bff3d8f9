/*
 * Owns the process's one graphics device: a text part (DirectWrite factory, formats, private
 * fonts) and a GPU part (Direct3D, DXGI and Direct2D objects) that is made later and can be lost
 * and rebuilt on its own. The current device is published through an atomic pointer and replaced
 * under deviceMutex. A Direct3D device may be made ahead on a worker thread and is then taken over
 * when the GPU part is built. A loss moves the GPU objects aside and raises a generation number;
 * only a release deletes the whole device.
 */
#include "Nimb/GraphicsDevice.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Nimb/DeviceWarmUp.h"
#include "Nimb/FrameTrace.h"
#include "Nimb/TextCoverage.h"
#include "Nimb/Util.h"
#include "Nimb/Runtime/DetachedThread.h"

namespace Nimb {

namespace {

// Read without the lock on fast paths, but set and cleared only with deviceMutex held, so two
// threads cannot both make a device.
std::atomic<GraphicsDevice*> current{nullptr};
std::mutex deviceMutex;
// Goes up with each reported device loss. Code that keeps GPU resources can compare it with the
// value it saw when making them.
std::atomic<uint64_t> deviceGeneration{0};
std::atomic<HRESULT> forcedFrameFailure{S_OK};
std::vector<void (*)()>& releaseListeners() {
    static std::vector<void (*)()> listeners;
    return listeners;
}
// The font resources asked for so far, guarded by deviceMutex. The list outlives a device, so the
// next one loads the same fonts again in its constructor.
std::vector<std::wstring>& privateFontNames() {
    static std::vector<std::wstring> names;
    return names;
}

const wchar_t* const kDefaultFamily = L"Microsoft YaHei";
// Installed UI fonts that cover Chinese, tried in order for a family that is not installed.
const wchar_t* const kFallbackFamilies[] = {L"Microsoft YaHei", L"Microsoft YaHei UI", L"WenQuanYi Micro Hei",
                                            L"Noto Sans CJK SC", L"Source Han Sans SC", L"SimSun", L"Segoe UI",
                                            L"Tahoma"};

HRESULT createD3dDevice(Microsoft::WRL::ComPtr<ID3D11Device>& device) {
    // BGRA support is required for Direct2D to work on the device.
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0,
                                        D3D_FEATURE_LEVEL_10_1};
    return D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels, 4,
                             D3D11_SDK_VERSION, &device, nullptr, nullptr);
}

// The Direct3D device made ahead on a worker thread (the costly part of the graphics device: under Wine it loads the
// OpenGL renderer), taken by the next graphics device made. Never destroyed: its thread may outlive the process's
// static objects.
struct WarmUp {
    // Guards the other members. The worker holds it only to hand over its result, not while the
    // device is being made.
    std::mutex mutex;
    std::condition_variable finished;
    bool running = false;
    bool discard = false;  // released while it was being made: the result is dropped
    Microsoft::WRL::ComPtr<ID3D11Device> device;
};
WarmUp& warmUp = *new WarmUp;

// The device made ahead, waiting for one being made; null when there is none.
Microsoft::WRL::ComPtr<ID3D11Device> takeWarmDevice() {
    std::unique_lock lock(warmUp.mutex);
    // running is cleared after a failed attempt too, so the wait ends. The result is then null and
    // the caller makes a device itself.
    warmUp.finished.wait(lock, [] { return !warmUp.running; });
    return std::move(warmUp.device);
}

// The text engine's factory, one for the process: each device takes it and the release leaves it. Under Wine a factory
// that has laid out text keeps references to itself and is never freed, so a new one for every device would leave a
// factory with its font caches behind at each release.
Microsoft::WRL::ComPtr<IDWriteFactory5> processWriteFactory() {
    static auto* factory = new Microsoft::WRL::ComPtr<IDWriteFactory5>;
    // A failed creation leaves the pointer null, so the next graphics device tries again. The
    // callers hold deviceMutex, which keeps two threads from creating it together.
    if (!*factory)
        DWriteCreateFactory(DWRITE_FACTORY_TYPE_ISOLATED, __uuidof(IDWriteFactory5),
                            reinterpret_cast<IUnknown**>(factory->GetAddressOf()));
    return *factory;
}

}  // namespace

void prepareGraphicsDevice() {
    {
        // This lock is dropped before warmUp.mutex is taken. instance() takes the two in the order
        // deviceMutex, then warmUp.mutex; holding them here in the opposite order could deadlock.
        std::lock_guard lock(deviceMutex);
        if (GraphicsDevice* device = current.load(); device && device->d2dContext) return;
    }
    std::lock_guard lock(warmUp.mutex);
    if (warmUp.running || warmUp.device) return;
    // Set before the thread starts, so a second call does not start another one and takeWarmDevice
    // already waits.
    warmUp.running = true;
    warmUp.discard = false;
    Rt::runDetached([] {
        Microsoft::WRL::ComPtr<ID3D11Device> device;
        // Made without a lock, since this is the slow step and release() must not wait for it.
        createD3dDevice(device);
        std::lock_guard lock(warmUp.mutex);
        if (!warmUp.discard) warmUp.device = std::move(device);
        warmUp.discard = false;
        warmUp.running = false;
        warmUp.finished.notify_all();
    });
}

void prepareTextEngine() {
    // Only a shortcut: getWithoutDevice checks again under deviceMutex, so a device made in
    // between is used and not doubled.
    if (current.load(std::memory_order_acquire)) return;
    Rt::runDetached([] { GraphicsDevice::getWithoutDevice(); });
}

// Lookup key for the font maps, so that a family is found whatever the case of its name.
std::wstring lowerFamilyKey(const std::wstring& family) {
    return toLower(family);
}

// Makes the text part only. It runs with deviceMutex held, which loadPrivateFonts relies on
// because it reads the shared name list without locking. The factory comes first since font lookup
// and formats need it.
GraphicsDevice::GraphicsDevice() {
    dwriteFactory = processWriteFactory();
    traceStep("device: text factory");
    if (dwriteFactory) {
        // Under Wine the first look-up reads the whole system collection; its first layout would read it anyway.
        const std::wstring family = resolveFamily(kDefaultFamily);
        traceStep("device: system fonts read");
        dwriteFactory->CreateTextFormat(family.c_str(), nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                        DWRITE_FONT_STRETCH_NORMAL, 12, L"zh-CN", &defaultFormat);
    }
    loadPrivateFonts();
    traceStep("device: private fonts");
}

GraphicsDevice::~GraphicsDevice() {
    // The factory is shared by the process and outlives this device, so the loader has to be taken
    // off it here.
    if (fontLoader && dwriteFactory) dwriteFactory->UnregisterFontFileLoader(fontLoader.Get());
}

bool GraphicsDevice::deviceRemoved() const {
    return d3dDevice && FAILED(d3dDevice->GetDeviceRemovedReason());
}

// Returns the device with its GPU part, building what is missing. The usual case takes no lock.
// The GPU part may still fail to build; d2dContext is then null in the returned device, and the
// next call tries again.
GraphicsDevice* GraphicsDevice::instance() {
    GraphicsDevice* device = current.load(std::memory_order_acquire);
    if (device && device->d2dContext) {
        if (!device->deviceRemoved()) return device;
        // Has to come before the lock below, since reportDeviceLoss takes the same non-recursive
        // mutex.
        reportDeviceLoss(device->d3dDevice->GetDeviceRemovedReason());
    }
    std::lock_guard lock(deviceMutex);
    device = current.load();
    if (!device) {
        device = new GraphicsDevice();
        current.store(device, std::memory_order_release);
    }
    if (!device->d2dContext) device->createGpuObjects();
    return device;
}

// For text and for Direct2D work that needs no GPU device: besides the text part it makes sure of
// the Direct2D factory, which textEngine() leaves out.
GraphicsDevice* GraphicsDevice::getWithoutDevice() {
    if (!current.load()) traceStep("device: text engine wanted");
    std::lock_guard lock(deviceMutex);
    GraphicsDevice* device = current.load();
    if (!device) {
        traceStep("device: text engine being made");
        device = new GraphicsDevice();
        traceStep("device: text engine made");
        current.store(device, std::memory_order_release);
    }
    device->createFactory();
    return device;
}

GraphicsDevice* GraphicsDevice::textEngine() {
    std::lock_guard lock(deviceMutex);
    GraphicsDevice* device = current.load();
    if (!device) {
        device = new GraphicsDevice();
        current.store(device, std::memory_order_release);
    }
    return device;
}

void GraphicsDevice::createFactory() {
    // Kept over a device loss, as it does not depend on the Direct3D device; instance() and
    // getWithoutDevice() may both get here.
    if (d2dFactory) return;
    D2D1_FACTORY_OPTIONS options{};
    D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory1), &options,
                      reinterpret_cast<void**>(d2dFactory.GetAddressOf()));
}

void GraphicsDevice::addReleaseListener(void (*listener)()) {
    auto& listeners = releaseListeners();
    // Adding the same function twice has no effect, so it runs once per release.
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) listeners.push_back(listener);
}

void GraphicsDevice::release() {
    // Listeners run first, while the device still exists, so they can let go of objects made from
    // it. deviceMutex is not held yet, so they may call functions that take it.
    for (auto* listener : releaseListeners()) listener();
    {
        std::lock_guard lock(warmUp.mutex);
        warmUp.device.Reset();
        // The worker cannot be stopped, so it is told to drop its result when it finishes.
        if (warmUp.running) warmUp.discard = true;
    }
    dropTextCoverageCache();
    std::lock_guard lock(deviceMutex);
    delete current.exchange(nullptr);
}

// Builds the GPU part from the bottom up and stops at the first step it cannot do without.
// d2dContext comes last, which lets instance() and prepareGraphicsDevice() take its presence as
// the sign of a finished device.
void GraphicsDevice::createGpuObjects() {
    createFactory();
    d3dDevice = takeWarmDevice();
    // A device made ahead may have been lost while it waited; it is then replaced by a new one.
    if (d3dDevice && FAILED(d3dDevice->GetDeviceRemovedReason())) d3dDevice.Reset();
    if (!d3dDevice && FAILED(createD3dDevice(d3dDevice))) return;
    ComPtr<IDXGIDevice> dxgiDevice;
    ComPtr<IDXGIAdapter> adapter;
    if (FAILED(d3dDevice.As(&dxgiDevice)) || FAILED(dxgiDevice->GetAdapter(&adapter))) return;
    // The factory is reached through the device's own adapter, because swap chains for a device
    // have to come from the factory that belongs to it.
    adapter->GetParent(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(dxgiFactory.ReleaseAndGetAddressOf()));
    if (!d2dFactory || FAILED(d2dFactory->CreateDevice(dxgiDevice.Get(), &d2dDevice))) return;
    d2dDevice->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &d2dContext);
}

bool GraphicsDevice::isDeviceLoss(HRESULT hr) {
    for (HRESULT lost : {HRESULT(D2DERR_RECREATE_TARGET), HRESULT(DXGI_ERROR_DEVICE_REMOVED),
                         HRESULT(DXGI_ERROR_DEVICE_RESET), HRESULT(DXGI_ERROR_DEVICE_HUNG),
                         HRESULT(DXGI_ERROR_DRIVER_INTERNAL_ERROR)})
        if (hr == lost) return true;
    return false;
}

// Returns false and changes nothing for an error that is no device loss, so a caller can pass it
// any failed result. It must not be called with deviceMutex held.
bool GraphicsDevice::reportDeviceLoss(HRESULT hr) {
    if (!isDeviceLoss(hr)) return false;
    std::lock_guard lock(deviceMutex);
    if (GraphicsDevice* device = current.load()) {
        // Objects stay alive for whoever still holds a plain pointer; d2dContext cleared makes instance() rebuild.
        for (IUnknown* old : {static_cast<IUnknown*>(device->offscreenContext.Get()),
                              static_cast<IUnknown*>(device->d2dContext.Get()),
                              static_cast<IUnknown*>(device->d2dDevice.Get()),
                              static_cast<IUnknown*>(device->dxgiFactory.Get()),
                              static_cast<IUnknown*>(device->d3dDevice.Get())})
            if (old) device->retired_.emplace_back(old);
        // The text part and the Direct2D factory stay; only what hangs on the lost device goes.
        // The references in retired_ last until the device itself is deleted.
        device->offscreenContext.Reset();
        device->keptObjects.clear();
        device->d2dContext.Reset();
        device->d2dDevice.Reset();
        device->dxgiFactory.Reset();
        device->d3dDevice.Reset();
    }
    // Raised after the old objects are out of the way, so a caller that sees the new number and
    // asks for the instance does not get the lost context.
    deviceGeneration.fetch_add(1);
    return true;
}

uint64_t GraphicsDevice::generation() { return deviceGeneration.load(); }

void GraphicsDevice::failNextFrame(HRESULT hr) { forcedFrameFailure = hr; }

// The exchange clears the value as it reads it, so one failNextFrame call makes one frame fail.
HRESULT GraphicsDevice::takeFrameFailure() { return forcedFrameFailure.exchange(S_OK); }

void GraphicsDevice::addPrivateFonts(const std::vector<std::wstring>& names) {
    std::lock_guard lock(deviceMutex);
    auto& list = privateFontNames();
    list.insert(list.end(), names.begin(), names.end());
    // The collection is rebuilt from the complete list, earlier names included, because
    // loadPrivateFonts replaces it as a whole.
    if (auto* device = current.load()) device->loadPrivateFonts();
}

// Turns the listed resources into one font collection and a text format per family. The caller
// holds deviceMutex. Until the new collection is complete, an early return leaves the previous
// collection and formats in use.
void GraphicsDevice::loadPrivateFonts() {
    auto& names = privateFontNames();
    if (names.empty() || !dwriteFactory) return;
    ComPtr<IDWriteFontSetBuilder1> builder;
    if (FAILED(dwriteFactory->CreateFontSetBuilder(&builder))) return;
    // Made and registered once per device; later calls reuse it, and the destructor unregisters
    // it.
    if (!fontLoader) {
        if (FAILED(dwriteFactory->CreateInMemoryFontFileLoader(&fontLoader))) return;
        dwriteFactory->RegisterFontFileLoader(fontLoader.Get());
    }
    for (auto& name : names) {
        auto [size, data] = loadResourceData(name);
        // A name without resource data ends the whole load, while a font the loader does not
        // accept is only skipped.
        if (!data || size == 0) return;
        ComPtr<IDWriteFontFile> file;
        if (FAILED(fontLoader->CreateInMemoryFontFileReference(dwriteFactory.Get(), data, size, nullptr, &file)))
            continue;
        builder->AddFontFile(file.Get());
    }
    ComPtr<IDWriteFontSet> set;
    ComPtr<IDWriteFontCollection1> collection;
    if (FAILED(builder->CreateFontSet(&set)) ||
        FAILED(dwriteFactory->CreateFontCollectionFromFontSet(set.Get(), &collection)))
        return;
    fontCollection = collection;

    // The old formats refer to the replaced collection. Pointers that textFormat returned from
    // this map must not be used after this.
    privateFormats.clear();
    for (UINT32 i = 0, n = fontCollection->GetFontFamilyCount(); i < n; ++i) {
        ComPtr<IDWriteFontFamily1> family;
        ComPtr<IDWriteLocalizedStrings> familyNames;
        if (FAILED(fontCollection->GetFontFamily(i, &family)) || FAILED(family->GetFamilyNames(&familyNames)) ||
            familyNames->GetCount() == 0)
            continue;
        auto nameAt = [&](UINT32 k) {
            UINT32 length = 0;
            if (FAILED(familyNames->GetStringLength(k, &length))) return std::wstring();
            // The reported length leaves out the terminating null that GetString writes, so a name
            // of 6 characters needs a buffer of 7 and is cut back to 6.
            std::wstring s(length + 1, L'\0');
            if (FAILED(familyNames->GetString(k, s.data(), length + 1))) return std::wstring();
            s.resize(length);
            return s;
        };
        std::wstring first = nameAt(0);
        ComPtr<IDWriteTextFormat> format;
        if (first.empty() || FAILED(dwriteFactory->CreateTextFormat(first.c_str(), fontCollection.Get(),
                                                                    DWRITE_FONT_WEIGHT_NORMAL,
                                                                    DWRITE_FONT_STYLE_NORMAL,
                                                                    DWRITE_FONT_STRETCH_NORMAL, 12, L"zh-CN",
                                                                    &format)))
            continue;
        // The names of a family in its different languages lead to the same format, so either a
        // Chinese or an English name finds the font.
        for (UINT32 k = 0; k < familyNames->GetCount(); ++k) {
            std::wstring localized = nameAt(k);
            if (!localized.empty()) privateFormats[lowerFamilyKey(localized)] = format;
        }
    }
}

// Gives the family itself when it is installed, otherwise the first installed fallback. When no
// fallback is installed or the system fonts cannot be read, the name comes back unchanged. Answers
// are kept for the life of the device, so a font installed later is not noticed until then.
std::wstring GraphicsDevice::resolveFamily(const std::wstring& family) {
    if (!dwriteFactory || family.empty()) return family;
    auto key = lowerFamilyKey(family);
    if (auto it = resolved_.find(key); it != resolved_.end()) return it->second;
    // The cast picks the base interface's version of this method; the newer interfaces declare one
    // of the same name with other parameters, which hides it.
    if (!systemFonts_) static_cast<IDWriteFactory*>(dwriteFactory.Get())->GetSystemFontCollection(&systemFonts_, FALSE);
    auto installed = [&](const wchar_t* name) {
        UINT32 index = 0;
        BOOL exists = FALSE;
        return systemFonts_ && SUCCEEDED(systemFonts_->FindFamilyName(name, &index, &exists)) && exists;
    };
    std::wstring answer = family;
    if (systemFonts_ && !installed(family.c_str())) {
        for (auto* candidate : kFallbackFamilies) {
            if (installed(candidate)) {
                answer = candidate;
                break;
            }
        }
    }
    resolved_[key] = answer;
    return answer;
}

// Looks in the private fonts first, so they win over an installed family of the same name, then in
// the formats made earlier. The maps own the result; callers get a plain pointer.
IDWriteTextFormat* GraphicsDevice::textFormat(const std::wstring& family) {
    if (family.empty()) return defaultFormat.Get();
    auto key = lowerFamilyKey(family);
    if (auto it = privateFormats.find(key); it != privateFormats.end()) return it->second.Get();
    if (auto it = cachedFormats.find(key); it != cachedFormats.end()) return it->second.Get();
    ComPtr<IDWriteTextFormat> format;
    if (!dwriteFactory ||
        FAILED(dwriteFactory->CreateTextFormat(resolveFamily(family).c_str(), nullptr, DWRITE_FONT_WEIGHT_NORMAL,
                                               DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, 12, L"zh-CN",
                                               &format)))
        return defaultFormat.Get();
    cachedFormats[key] = format;
    return format.Get();
}

Microsoft::WRL::ComPtr<IDWriteTextLayout> createTextLayout(const std::wstring& text, float fontSize, float maxWidth,
                                                           float maxHeight) {
    // Does not make a device: without a text engine made earlier the result is null.
    GraphicsDevice* device = current.load(std::memory_order_acquire);
    Microsoft::WRL::ComPtr<IDWriteTextLayout> layout;
    if (!device || !device->dwriteFactory || !device->defaultFormat ||
        FAILED(device->dwriteFactory->CreateTextLayout(text.c_str(), UINT32(text.size()), device->defaultFormat.Get(),
                                                       maxWidth, maxHeight, &layout)))
        return nullptr;
    // The shared format has size 12, so the wanted size is set on the layout, over a range long
    // enough for any text.
    layout->SetFontSize(fontSize, DWRITE_TEXT_RANGE{0, 0x7fffffff});
    return layout;
}

float textWidth(const std::wstring& text, float fontSize, float scale) {
    // Written as a negation so that NaN is caught along with zero and negative values.
    if (!(scale > 0)) scale = 1;
    // Measured at the size shown on screen and scaled back: size 13 at scale 1.5 is laid out at
    // 19.5, and a width of 90 there returns 60. Without wrapping, only line breaks in the text
    // itself start a new line.
    Microsoft::WRL::ComPtr<IDWriteTextLayout> layout = createTextLayout(text, fontSize * scale, 1e6f, 1e6f);
    if (!layout) return 0;
    layout->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    DWRITE_TEXT_METRICS metrics{};
    return SUCCEEDED(layout->GetMetrics(&metrics)) ? metrics.widthIncludingTrailingWhitespace / scale : 0;
}

}  // namespace Nimb
