/*
 * Runs offline text recognition through a DLL loaded at run time and turns its raw line records
 * into an OcrResult. recognizePpOcr takes the lock, makes sure the DLL and an engine for the
 * chosen model pack are there, enlarges small portrait images, runs the engine and hands the
 * candidates to buildPpOcrResult, which filters and pads them. One shared state holds the module,
 * its entry points, the engine and the reusable buffers, and its mutex must be held while they are
 * in use. The engine has to be freed before the DLL is unloaded, because the function that frees
 * it lives there.
 */
#include "Ocr/PpOcrRuntime.h"

#include <windows.h>
#include <cpuid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Core/ComponentSeal.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Nimb/Util.h"
#include "Ocr/OcrComponents.h"
#include "Ocr/OcrServices.h"

namespace {

// The runtime's C interface (version 1): records are handled as raw bytes at the offsets the interface fixes.
using CreateFn = int32_t(__cdecl*)(const char*, const char*, const char*, const char*, void*, void**, void*);
using FreeFn = void(__cdecl*)(void*);
using GetInfoFn = int32_t(__cdecl*)(void*, void*);
using RunFn = int32_t(__cdecl*)(void*, const uint8_t*, uint64_t, int32_t, int32_t, int32_t, void*, uint32_t, void*,
                                uint64_t, void*, void*);
using InitFn = void(__cdecl*)(void*);
using StatusStringFn = const char*(__cdecl*)(int32_t);

// Bytes of one line record: the corners fill 0 to 31, the score is at 40, the text offset at 64
// and the text length at 72, so the last field ends exactly at 80.
constexpr size_t kRawLineSize = 80;
// These two limits apply both to the capacities the engine reports and to the room a run asks for,
// so the line buffer stays within 8192 * 80 = 655360 bytes.
constexpr uint32_t kMaxLines = 8192;
constexpr uint64_t kMaxText = 16777216;

struct PpOcrRuntimeState {
    // Set only once all required exports are bound, so a non-null module means the pointers below
    // can be called.
    HMODULE module = nullptr;
    CreateFn create = nullptr;
    FreeFn free = nullptr;
    GetInfoFn getInfo = nullptr;
    RunFn run = nullptr;
    InitFn optionsInit = nullptr, infoInit = nullptr, resultInit = nullptr, errorInit = nullptr;
    // The one export that may be missing; error texts then rest on the error record alone.
    StatusStringFn statusString = nullptr;
    void* engine = nullptr;
    std::vector<uint8_t> lines;  // records of kRawLineSize bytes
    // The UTF-8 text of all lines in one buffer; each record points into it by offset and length.
    std::vector<uint8_t> text;
    // The image of the current run, three bytes a pixel without row padding; the search for stray
    // marks reads it again after the run.
    std::vector<uint8_t> bgr;
    int chosenPack = 0;
    // The pack the current engine was created from; it has a meaning only while engine is set.
    int loadedPack = 0;
    // Recursive because recognizePpOcr holds it while ensurePpOcrEngine may call
    // releasePpOcrRuntime, which locks it again on the same thread.
    std::recursive_mutex mutex;
};

PpOcrRuntimeState& state() {
    static PpOcrRuntimeState s;
    return s;
}

// Generous room around each record the runtime fills; only the documented offsets are read or written.
struct alignas(8) Record {
    // Zeroed, so a field that neither the init call nor the runtime writes reads as 0.
    uint8_t bytes[1024] = {};
    template <class T>
    T get(size_t offset) const {
        // Copied rather than read through a cast pointer, which would break the aliasing rules;
        // offset + sizeof(T) must stay within the 1024 bytes.
        T v;
        memcpy(&v, bytes + offset, sizeof v);
        return v;
    }
    template <class T>
    void set(size_t offset, T v) {
        memcpy(bytes + offset, &v, sizeof v);
    }
};

bool cpuHasAvx2Fma() {
    unsigned a, b, c, d;
    // Leaf 7, which carries the AVX2 bit, must exist before it is queried below.
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid(1, a, b, c, d);
    // Bits 27, 28 and 12 of ecx stand for OSXSAVE, AVX and FMA. OSXSAVE has to be tested before
    // xgetbv, which raises an invalid-opcode fault without it.
    if (!(c & (1u << 27)) || !(c & (1u << 28)) || !(c & (1u << 12))) return false;
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    // Bits 1 and 2 of XCR0 say that the operating system saves the XMM and YMM registers; without
    // both, AVX code cannot run even on a CPU that has it.
    if ((lo & 6) != 6) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & (1u << 5)) != 0;
}

std::wstring utf8ToWide(const char* text, size_t length) {
    // The Windows call takes the length as an int and fails on 0, so both cases end here as an
    // empty string.
    if (!text || !length || length > INT32_MAX) return {};
    // With an explicit length no terminator is counted, so n is exactly the length of the result.
    int n = MultiByteToWideChar(CP_UTF8, 0, text, int(length), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, int(length), out.data(), n);
    return out;
}

// Joins the status name and the message of the error record; either may be missing, and a fixed
// text stands in when both are, so the result is never empty.
std::wstring ppOcrErrorText(int32_t status, const Record& error) {
    PpOcrRuntimeState& s = state();
    std::wstring text;
    if (s.statusString) {
        const char* name = s.statusString(status);
        if (name) text = utf8ToWide(name, strlen(name));
    }
    // The message starts at offset 8 and is read for at most 256 bytes, so a missing terminator
    // cannot carry the read past the record.
    const char* message = reinterpret_cast<const char*>(error.bytes + 8);
    std::wstring detail = utf8ToWide(message, strnlen(message, 256));
    if (!detail.empty()) text = text.empty() ? detail : text + L"：" + detail;
    return text.empty() ? L"未知错误" : text;
}

bool loadPpOcrRuntime(std::wstring& error) {
    PpOcrRuntimeState& s = state();
    if (s.module) return true;
    std::wstring path = ocrRuntimeDir() + L"\\lw_ppocr_c.dll";
    if (!isRegularFile(path)) {
        error = L"PP-OCRv6 运行时未安装，请到「插件集成」下载";
        return false;
    }
    ComponentLoadGuard guard(path);
    if (!guard.error().empty()) {
        error = guard.error();
        return false;
    }
    HMODULE module = guard.load();
    if (!module) {
        error = L"lw_ppocr_c.dll 加载失败（错误码 " + std::to_wstring(GetLastError()) +
                L"，可能缺少 Universal C Runtime 或同目录运行库）";
        return false;
    }
    auto bind = [&](const char* name) { return GetProcAddress(module, name); };
    s.create = reinterpret_cast<CreateFn>(bind("lw_ocr_create"));
    s.free = reinterpret_cast<FreeFn>(bind("lw_ocr_free"));
    s.getInfo = reinterpret_cast<GetInfoFn>(bind("lw_ocr_get_info"));
    s.run = reinterpret_cast<RunFn>(bind("lw_ocr_run_bgr_u8"));
    s.optionsInit = reinterpret_cast<InitFn>(bind("lw_ocr_options_init"));
    s.infoInit = reinterpret_cast<InitFn>(bind("lw_ocr_info_init"));
    s.resultInit = reinterpret_cast<InitFn>(bind("lw_ocr_result_init"));
    s.errorInit = reinterpret_cast<InitFn>(bind("lw_error_init"));
    s.statusString = reinterpret_cast<StatusStringFn>(bind("lw_status_string"));
    if (!s.create || !s.free || !s.getInfo || !s.run || !s.optionsInit || !s.infoInit || !s.resultInit ||
        !s.errorInit) {
        // The pointers are cleared together with the unload, as they would otherwise lead into
        // memory that no longer holds the DLL.
        FreeLibrary(module);
        s.create = nullptr, s.free = nullptr, s.getInfo = nullptr, s.run = nullptr;
        s.optionsInit = s.infoInit = s.resultInit = s.errorInit = nullptr;
        s.statusString = nullptr;
        error = L"lw_ppocr_c.dll 导出符号不匹配（需要 lw.PPOCR.C 1.x 的 C ABI v1）";
        return false;
    }
    s.module = module;
    return true;
}

// Expects the caller to hold the mutex. Setting value 1 prefers pack 1 and any other value pack 0;
// the other pack steps in only when the preferred one lacks files and the other is complete. With
// the setting at 1 and only pack 0 installed, chosen becomes 0.
bool ensurePpOcrEngine(std::wstring& error) {
    PpOcrRuntimeState& s = state();
    int preferred = Setting::instance && Setting::instance->getOcrPackVariant() == 1 ? 1 : 0;
    int chosen = preferred;
    if (!hasPpOcrModelFiles(preferred) && hasPpOcrModelFiles(1 - preferred)) chosen = 1 - preferred;
    s.chosenPack = chosen;
    if (s.engine) {
        // A change of pack drops the DLL and the buffers along with the engine; engine is then
        // null, so the code below loads everything anew.
        if (chosen != s.loadedPack) releasePpOcrRuntime();
        if (s.engine) return true;
    }
    if (!loadPpOcrRuntime(error)) return false;
    std::wstring folder = ocrModelPackDir(chosen);
    // The strings live until the function returns, so the c_str pointers passed to create stay
    // valid during the call.
    std::string paths[4];
    const wchar_t* names[] = {L"det.lwm", L"cls.lwm", L"rec.lwm", L"ppocr_keys.txt"};
    for (int i = 0; i < 4; ++i) {
        std::wstring path = folder + L"\\" + names[i];
        // Each file is tested by itself so that the message can name the one that is missing.
        if (!isRegularFile(path)) {
            error = std::wstring(L"PP-OCRv6 模型文件缺失（") + names[i] + L"），请到「插件集成」重新下载";
            return false;
        }
        paths[i] = Nimb::toUtf8(path);
    }
    Record options, err;
    // The init call comes first, since it could otherwise overwrite the two options set after it.
    s.optionsInit(options.bytes);
    options.set<float>(8, 0.7f);
    options.set<int32_t>(132, 3200);
    s.errorInit(err.bytes);
    void* engine = nullptr;
    int32_t status = s.create(paths[0].c_str(), paths[1].c_str(), paths[2].c_str(), paths[3].c_str(), options.bytes,
                              &engine, err.bytes);
    if (status != 0 || !engine) {
        error = L"PP-OCRv6 引擎初始化失败：" + ppOcrErrorText(status, err);
        return false;
    }
    Record info;
    s.infoInit(info.bytes);
    int32_t infoStatus = s.getInfo(engine, info.bytes);
    uint32_t lineCapacity = info.get<uint32_t>(8);
    uint64_t textCapacity = info.get<uint64_t>(16);
    if (infoStatus != 0 || lineCapacity < 1 || lineCapacity > kMaxLines || textCapacity < 1 ||
        textCapacity > kMaxText) {
        // The engine is not in the shared state yet, so nobody else would free it on this path.
        s.free(engine);
        error = L"PP-OCRv6 输出容量无效";
        return false;
    }
    s.engine = engine;
    // The buffers start at the capacities the engine reports; runWithRoom may resize them, and
    // later runs keep the new size.
    s.lines.assign(size_t(lineCapacity) * kRawLineSize, 0);
    s.text.assign(size_t(textCapacity), 0);
    s.loadedPack = chosen;
    return true;
}

float length(float ax, float ay, float bx, float by) { return std::hypot(bx - ax, by - ay); }

// An empty error means the run itself worked, even when it yielded no candidates.
struct RunOutcome {
    std::vector<PpOcrCandidate> candidates;
    std::wstring error;
    bool retryable = false;
};

// Runs the engine on the BGR copy; when its line or text buffers are too small they grow once and it runs again.
// An empty text on success, else what went wrong.
std::wstring runWithRoom(PpOcrRuntimeState& s, int width, int height, Record& result) {
    Record err;
    for (int attempt = 0;; ++attempt) {
        // Both records are prepared afresh for each attempt, so the second run does not start from
        // the fields of the first.
        s.resultInit(result.bytes);
        s.errorInit(err.bytes);
        uint32_t lineCapacity = uint32_t(s.lines.size() / kRawLineSize);
        // The rows are packed, hence the stride of width * 3: an image 100 pixels wide has rows of
        // 300 bytes.
        int32_t status = s.run(s.engine, s.bgr.data(), uint64_t(s.bgr.size()), width, height, width * 3,
                               s.lines.data(), lineCapacity, s.text.data(), uint64_t(s.text.size()), result.bytes,
                               err.bytes);
        if (status != 0) return L"PP-OCRv6 识别失败：" + ppOcrErrorText(status, err);
        uint32_t linesNeeded = result.get<uint32_t>(8);
        uint64_t textNeeded = result.get<uint64_t>(32);
        // A status of 0 does not yet mean that everything fitted; the needed counts have to be
        // compared with the room that was offered.
        if (linesNeeded <= lineCapacity && textNeeded <= s.text.size()) return {};
        // The attempt test ends the loop after the second run at the latest, and the limits are
        // checked before any memory is asked for.
        if (attempt > 0 || linesNeeded > kMaxLines || textNeeded > kMaxText) return L"PP-OCRv6 结果超出容量上限";
        s.lines.resize(size_t(linesNeeded) * kRawLineSize, 0);
        s.text.resize(size_t(textNeeded), 0);
    }
}

float rawFloat(const uint8_t* raw, size_t offset) {
    float v;
    memcpy(&v, raw + offset, 4);
    return v;
}

// The text of a raw line, cut to the text buffer; empty when it lies outside.
std::wstring rawLineText(const PpOcrRuntimeState& s, const uint8_t* raw) {
    uint64_t textOffset, textLength;
    memcpy(&textOffset, raw + 64, 8);
    memcpy(&textLength, raw + 72, 8);
    // Testing the offset first keeps the subtraction below from wrapping around. An overlong text
    // is cut, not refused: in a buffer of 100 bytes, offset 90 with length 30 yields 10 bytes.
    if (textOffset >= s.text.size()) return {};
    textLength = std::min<uint64_t>(textLength, s.text.size() - textOffset);
    return utf8ToWide(reinterpret_cast<const char*>(s.text.data() + textOffset), size_t(textLength));
}

// A line's corner quad in reading order (top-left, top-right, bottom-right, bottom-left), its bounds, angle and
// size along and across the text.
struct LineQuad {
    float x[4], y[4];
    float minX, maxX, minY, maxY;
    float angle, W, H;
};

// False for corners that are not finite or lie absurdly far out.
bool readLineQuad(const uint8_t* raw, LineQuad& q) {
    float px[4], py[4];
    bool finite = true;
    for (int k = 0; k < 4; ++k) {
        // The corners are x, y pairs of floats, 8 bytes apart from the start of the record.
        px[k] = rawFloat(raw, size_t(k) * 8);
        py[k] = rawFloat(raw, size_t(k) * 8 + 4);
        finite = finite && std::isfinite(px[k]) && std::isfinite(py[k]);
    }
    if (!finite) return false;
    q.minX = *std::min_element(px, px + 4), q.maxX = *std::max_element(px, px + 4);
    q.minY = *std::min_element(py, py + 4), q.maxY = *std::max_element(py, py + 4);
    if (q.minX < -1e6f || q.minY < -1e6f || q.maxX > 1e6f || q.maxY > 1e6f) return false;

    // The corner with the smallest x + y becomes the first, the earlier one on a tie. For (100,0),
    // (100,20), (0,20), (0,0) the sums are 100, 120, 20 and 0, so start is 3 and the corners are
    // read from (0,0) on.
    int start = 0;
    for (int k = 1; k < 4; ++k)
        if (px[k] + py[k] < px[start] + py[start]) start = k;
    float ax[4], ay[4];
    for (int k = 0; k < 4; ++k) ax[k] = px[(start + k) % 4], ay[k] = py[(start + k) % 4];
    // Tells the direction in which the corners run: with y pointing down, a positive value is
    // clockwise on screen. A negative one swaps the second and fourth corners. The box above gives
    // 100 * 20 - 0 * 0 = 2000 and stays as it is.
    float cross = (ax[1] - ax[0]) * (ay[3] - ay[0]) - (ax[3] - ax[0]) * (ay[1] - ay[0]);
    int order[4] = {0, 1, 2, 3};
    if (cross < 0) order[1] = 3, order[3] = 1;
    float* bx = q.x;
    float* by = q.y;
    for (int k = 0; k < 4; ++k) bx[k] = ax[order[k]], by[k] = ay[order[k]];
    auto side = [&](int p, int r) { return length(bx[p], by[p], bx[r], by[r]); };
    auto rotate = [&](int steps) {
        float tx[4], ty[4];
        for (int k = 0; k < 4; ++k) tx[k] = bx[(k + steps) % 4], ty[k] = by[(k + steps) % 4];
        memcpy(bx, tx, sizeof tx);
        memcpy(by, ty, sizeof ty);
    };
    // Text is taken to run along the longer pair of sides, so the corners shift by one place when
    // that pair is 1-2 and 3-0. An upright box 20 wide and 100 high has 200 > 40; its first corner
    // becomes the top right one and its direction points down, an angle of about 1.57.
    if (side(2, 1) + side(3, 0) > side(1, 0) + side(2, 3)) rotate(1);
    // The sum of both long edges gives the mean direction, which evens out a quad whose sides are
    // not quite parallel.
    float dx = (bx[2] - bx[3]) + (bx[1] - bx[0]);
    float dy = (by[2] - by[3]) + (by[1] - by[0]);
    // A direction pointing left is turned by half a circle, corners and vector together, so the
    // angle stays between -90 and 90 degrees.
    if (dx < 0) {
        rotate(2);
        dx = -dx, dy = -dy;
    }
    q.angle = std::atan2(dy, dx);
    q.W = (side(2, 3) + side(1, 0)) / 2;
    q.H = (side(2, 1) + side(3, 0)) / 2;
    return true;
}

// A doubtful first character before CJK text with a clear gap after it in the image is a stray mark (a bullet
// read as a letter): it leaves the text and the box starts at the ink after the gap.
void dropStrayLeadingMark(const PpOcrRuntimeState& s, int width, int height, float score, std::wstring& text,
                          LineQuad& q) {
    // Short texts, scores of 0.99 and up and real bullet characters are left alone. The minimum of
    // three characters also makes text[2] readable below.
    if (text.size() < 3 || score >= 0.99f || text[0] == 0x2022 || text[0] == 0x00B7 || text[0] == 0x25CF ||
        text[0] == 0x25CB)
        return;
    // k is the index of the first character to keep: one space after the doubtful character is
    // skipped with it.
    size_t k = text[1] == L' ' ? 2 : 1;
    wchar_t c = text[k];
    // The ranges cover CJK punctuation with kana, the unified ideographs, Hangul syllables and the
    // full-width forms.
    bool cjk = (c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
               (c >= 0xFF00 && c <= 0xFFEF);
    if (!cjk) return;
    // Rounding outwards keeps ink in partly covered pixels inside the searched box.
    GlyphGap gap = findLeadingGlyphGap(s.bgr.data(), width, height, int(std::floor(q.minX)), int(std::floor(q.minY)),
                                       int(std::ceil(q.maxX)), int(std::ceil(q.maxY)));
    float bh = q.maxY - q.minY;
    // The limits grow with the box height: at a height of 40 the gap must be at least 18 pixels
    // wide and the glyph between 22 and 48.
    if (gap.found && gap.gapWidth >= std::max(0.45f * bh, 4.0f) && gap.glyphWidth >= 0.55f * bh &&
        gap.glyphWidth <= 1.2f * bh) {
        text.erase(0, k);
        size_t lead = text.find_first_not_of(L" \t");
        text.erase(0, lead == std::wstring::npos ? text.size() : lead);
        // Only the upright bounds move while the corners stay, which suits the lines this is
        // called for: they are not skewed, and their result box comes from the bounds. The right
        // edge keeps at least 2 pixels of distance.
        q.minX = std::max(float(gap.inkX), q.minX);
        q.maxX = std::max(q.minX + 2, q.maxX);
    }
}

// The caller holds the mutex. f turns pixels of the run image into pixels of the caller's image,
// 0.5 after a doubling for example; it applies to positions and sizes but not to the angle.
RunOutcome runPpOcr(const uint8_t* pixels, int width, int height, float f) {
    PpOcrRuntimeState& s = state();
    RunOutcome out;
    // The product is formed in 64 bits, since two large int sides would overflow.
    if (width < 1 || height < 1 || int64_t(width) * height > 67108864) {
        out.error = L"PP-OCRv6 输入尺寸超出限制";
        out.retryable = true;
        return out;
    }
    size_t count = size_t(width) * size_t(height);
    s.bgr.resize(count * 3);
    // Source pixels have four bytes; the first three are kept in their order and the fourth is
    // dropped.
    for (size_t i = 0; i < count; ++i) memcpy(&s.bgr[i * 3], pixels + i * 4, 3);

    Record result;
    out.error = runWithRoom(s, width, height, result);
    if (!out.error.empty()) {
        out.retryable = true;
        return out;
    }
    uint32_t written = result.get<uint32_t>(4);
    // The count comes from the engine, so it is held against the buffer before it serves as a loop
    // bound.
    if (written > s.lines.size() / kRawLineSize) {
        out.error = L"PP-OCRv6 返回的行数超出容量";
        out.retryable = true;
        return out;
    }
    for (uint32_t i = 0; i < written; ++i) {
        const uint8_t* raw = s.lines.data() + size_t(i) * kRawLineSize;
        std::wstring text = rawLineText(s, raw);
        if (text.empty()) continue;
        LineQuad q;
        if (!readLineQuad(raw, q)) continue;
        // 1.02 radians are about 58 degrees and 0.026 about 1.5. A line of 200 by 20 at 10 degrees
        // (0.175) is skewed, at 1 degree (0.017) it counts as level; near-square quads are never
        // skewed.
        bool vertical = std::fabs(q.angle) > 1.02f;
        bool skewed = !vertical && q.H > 1 && q.W > 1.2f * q.H && std::fabs(q.angle) > 0.026f;
        float score = rawFloat(raw, 40);
        // Has to run before the bounds are copied below, as it may change both the text and the
        // left edge.
        if (!skewed) dropStrayLeadingMark(s, width, height, score, text, q);

        PpOcrCandidate c;
        c.text = std::move(text);
        c.score = score;
        c.x = q.minX * f, c.y = q.minY * f, c.w = (q.maxX - q.minX) * f, c.h = (q.maxY - q.minY) * f;
        c.vertical = vertical;
        c.skewed = skewed;
        for (int k = 0; k < 4; ++k) c.quadX[k] = q.x[k] * f, c.quadY[k] = q.y[k] * f;
        c.angle = q.angle;
        c.W = q.W * f, c.H = q.H * f;
        out.candidates.push_back(std::move(c));
    }
    return out;
}

}  // namespace

// Counts the ink of each column against a background taken from the rim of the box, then walks
// right from the first ink to the first blank run that is wide enough. x1 and y1 are exclusive,
// and the box is clamped to the image. When there is no such gap, found stays false.
GlyphGap findLeadingGlyphGap(const uint8_t* bgr, int width, int height, int x0, int y0, int x1, int y1) {
    GlyphGap gap;
    if (width < 1 || height < 1) return gap;
    int left = std::clamp(x0, 0, width - 1), top = std::clamp(y0, 0, height - 1);
    int right = std::clamp(x1, left + 1, width), bottom = std::clamp(y1, top + 1, height);
    int bw = right - left, bh = bottom - top;
    if (bw < 8 || bh < 6) return gap;
    auto luma = [&](int x, int y) {
        const uint8_t* p = bgr + (size_t(y) * width + x) * 3;
        // Integer luma with the Rec. 601 weights for bytes in B, G, R order; the weights add up to
        // 1000, so the result stays within 0 to 255.
        return (299 * p[2] + 587 * p[1] + 114 * p[0]) / 1000;
    };
    std::vector<int> border;
    for (int x = left; x < right; ++x) border.push_back(luma(x, top)), border.push_back(luma(x, bottom - 1));
    for (int y = top; y < bottom; ++y) border.push_back(luma(left, y)), border.push_back(luma(right - 1, y));
    // The median hardly moves when glyphs touch part of the rim, whereas a mean would drift
    // towards their colour.
    std::nth_element(border.begin(), border.begin() + border.size() / 2, border.end());
    int background = border[border.size() / 2];
    // Ink is any pixel more than 40 luma steps from the background, darker or lighter, so light
    // text on a dark ground works as well.
    std::vector<int> ink(size_t(bw), 0);
    for (int x = 0; x < bw; ++x)
        for (int y = top; y < bottom; ++y)
            if (std::abs(luma(left + x, y) - background) > 40) ++ink[size_t(x)];
    int first = 0;
    while (first < bw && !ink[size_t(first)]) ++first;
    if (first == bw) return gap;
    // A fifth of the box height, at least 2 columns: 8 for a height of 40. Narrower blank runs are
    // stepped over and count as part of the glyph.
    int minGap = std::max(2, int(std::lround(0.2 * bh)));
    int x = first;
    while (x < bw) {
        if (ink[size_t(x)]) {
            ++x;
            continue;
        }
        int gs = x, ge = x;
        while (ge < bw && !ink[size_t(ge)]) ++ge;
        if (ge - gs >= minGap) {
            // A blank run that reaches the right edge has no ink behind it and so separates
            // nothing.
            if (ge >= bw) return gap;
            gap.found = true;
            // inkX is an image column, the widths are counts. With left at 100, ink in box columns
            // 3 to 24 and again from 45 gives inkX 145, gapWidth 20 and glyphWidth 22.
            gap.inkX = left + ge;
            gap.gapWidth = ge - gs;
            gap.glyphWidth = gs - first;
            return gap;
        }
        x = ge;
    }
    return gap;
}

// Width and height are those of the caller's image and clip the boxes. runError is used only when
// there are no candidates at all.
OcrResult buildPpOcrResult(const std::vector<PpOcrCandidate>& candidates, int32_t width, int32_t height,
                           const std::wstring& runError) {
    OcrResult r;
    r.engine = 0;
    if (candidates.empty()) {
        r.error = runError.empty() ? L"PP-OCRv6 未识别到文字" : runError;
        return r;
    }
    for (const PpOcrCandidate& c : candidates) {
        if (c.score < 0.5f) continue;
        // A lone character in a nearly square box needs a score of 0.95 instead of 0.5. A box of
        // 20 by 18 qualifies as such, since the difference of 2 is within 0.35 * 20 = 7.
        if (c.text.size() == 1 && c.score < 0.95f && std::fabs(c.w - c.h) <= 0.35f * std::max(c.w, c.h)) continue;
        OcrLine line;
        if (c.skewed && c.W > 1 && c.H > 1) {
            // The tilted box is rebuilt around the mean of the corners: (ux, uy) runs along the
            // text, (vx, vy) across it, and the sign tables keep the corner order. A line of 200
            // by 20 gets a pad of 3 and half sizes of 103 and 13.
            float pad = 0.15f * std::min(c.W, c.H);
            float cx = (c.quadX[0] + c.quadX[1] + c.quadX[2] + c.quadX[3]) / 4;
            float cy = (c.quadY[0] + c.quadY[1] + c.quadY[2] + c.quadY[3]) / 4;
            float ux = std::cos(c.angle), uy = std::sin(c.angle), vx = -uy, vy = ux;
            float a = c.W / 2 + pad, b = c.H / 2 + pad;
            const float sa[4] = {-1, 1, 1, -1}, sb[4] = {-1, -1, 1, 1};
            for (int k = 0; k < 4; ++k) {
                line.quadX[k] = cx + sa[k] * a * ux + sb[k] * b * vx;
                line.quadY[k] = cy + sa[k] * a * uy + sb[k] * b * vy;
            }
            line.angle = c.angle;
            line.rotated = true;
            float minX = *std::min_element(line.quadX, line.quadX + 4);
            float minY = *std::min_element(line.quadY, line.quadY + 4);
            float maxX = *std::max_element(line.quadX, line.quadX + 4);
            float maxY = *std::max_element(line.quadY, line.quadY + 4);
            // The upright box around the quad is clipped to the image and at least 2 pixels wide
            // and high; the quad itself is not clipped.
            line.x = std::max(minX, 0.0f);
            line.y = std::max(minY, 0.0f);
            line.w = std::max(std::min(float(width), maxX) - line.x, 2.0f);
            line.h = std::max(std::min(float(height), maxY) - line.y, 2.0f);
        } else {
            // The pad is 15 percent of the shorter side. A box at x = 1, 50 wide and 20 high, has
            // a pad of 3: its left edge stops at 0 and its width becomes 54.
            float pad = c.skewed ? 0.15f * std::min(c.W, c.H) : 0.15f * std::min(c.w, c.h);
            line.x = std::max(c.x - pad, 0.0f);
            line.y = std::max(c.y - pad, 0.0f);
            line.w = std::max(std::min(float(width), c.x + c.w + pad) - line.x, 2.0f);
            line.h = std::max(std::min(float(height), c.y + c.h + pad) - line.y, 2.0f);
        }
        line.vertical = c.vertical;
        line.text = c.text;
        line.displayText = c.text;
        r.addLine(std::move(line));
    }
    // Candidates may all have been filtered out above, so success depends on the lines that were
    // kept.
    r.ok = !r.lines.empty();
    if (!r.ok) r.error = L"PP-OCRv6 未识别到文字";
    return r;
}

OcrResult recognizePpOcr(int32_t width, int32_t height, const uint8_t* pixels) {
    OcrResult r;
    r.engine = 0;
    if (width <= 0 || height <= 0 || !pixels) {
        r.error = L"图片为空";
        return r;
    }
    // Tested before the DLL is loaded; retryable lets recognizeText move on to the next engine.
    if (!cpuHasAvx2Fma()) {
        r.error = L"当前 CPU 不支持 AVX2/FMA，离线 OCR 无法运行；请改用系统 OCR 或更换运行环境";
        r.retryable = true;
        return r;
    }
    PpOcrRuntimeState& s = state();
    // Held until the call returns, because the engine and its buffers are shared; recognitions
    // therefore run one after another.
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    std::wstring error;
    if (!ensurePpOcrEngine(error)) {
        r.error = error;
        r.retryable = true;
        return r;
    }
    std::vector<uint8_t> scaled;
    const uint8_t* runPixels = pixels;
    int runWidth = width, runHeight = height;
    float factor = 1;
    int m = std::max(width, height);
    // Square or portrait images whose longer side is under 960 are enlarged towards 960, at most
    // threefold. 200 by 400 gets scale 2.4 and becomes 480 by 960 with factor 0.4167; 100 by 200
    // stops at 300 by 600.
    if (m < 960 && width <= height) {
        double scale = std::min(3.0, 960.0 / m);
        int nw = int(std::lround(width * scale)), nh = int(std::lround(height * scale));
        if (int64_t(nw) * nh <= 4000000) {
            scaled = resizeBicubic(pixels, width, height, nw, nh);
            // If resizing returns nothing, the original image is used with factor 1. scaled must
            // outlive the run, as runPixels points into it.
            if (!scaled.empty()) {
                runPixels = scaled.data();
                runWidth = nw, runHeight = nh;
                factor = float(1.0 / scale);
            }
        }
    }
    RunOutcome run = runPpOcr(runPixels, runWidth, runHeight, factor);
    r = buildPpOcrResult(run.candidates, width, height, run.error);
    // Set after the result is built, since that assignment replaces r as a whole. A run that
    // worked but found no text is not retryable.
    r.retryable = run.retryable;
    return r;
}

// May be called with nothing loaded, or by a thread that already holds the lock. The engine goes
// first, then the DLL, then the pointers into it.
void releasePpOcrRuntime() {
    PpOcrRuntimeState& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (s.engine && s.free) s.free(s.engine);
    s.engine = nullptr;
    if (s.module) FreeLibrary(s.module);
    s.module = nullptr;
    s.create = nullptr, s.free = nullptr, s.getInfo = nullptr, s.run = nullptr;
    s.optionsInit = s.infoInit = s.resultInit = s.errorInit = nullptr;
    s.statusString = nullptr;
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<uint8_t>().swap(s.lines);
    std::vector<uint8_t>().swap(s.text);
    std::vector<uint8_t>().swap(s.bgr);
}
