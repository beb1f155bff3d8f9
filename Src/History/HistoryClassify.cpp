/*
 * Works out the translated source label and kind tag of a history item, and decides whether a text
 * is a link or a colour and whether a file list is all of one kind. historyKindTag ties most of
 * this together: it looks at the file list, then the single file, then the text from
 * itemDisplayText, which goes through the SVG test and classifyText. Clipboard texts come from one
 * shared map, which has to be filled before a lookup can find them.
 */
#include "History/HistoryClassify.h"

#include <windows.h>

#include "Core/AnimatedImage.h"
#include "Core/ColorText.h"
#include "Core/HistoryStore.h"
#include "Core/Svg.h"
#include "Nimb/Lang.h"
#include "Nimb/Util.h"
#include "Pin/PinText.h"

namespace HistoryUi {

namespace {

// Animations such as gif stand among the videos too, so a list that mixes clips and animations
// still counts as video. historyKindTag asks for images first.
const std::vector<std::wstring> kVideoExtensions = {L"mp4", L"mov", L"mkv",  L"avi", L"wmv",
                                                    L"webm", L"flv", L"m4v", L"gif", L"apng"};
const std::vector<std::wstring> kAudioExtensions = {L"mp3", L"wav", L"flac", L"aac", L"m4a", L"ogg", L"oga",
                                                    L"wma", L"ape", L"opus", L"aiff", L"aif", L"mid", L"midi",
                                                    L"amr", L"mka", L"ac3", L"dts", L"caf", L"wv"};

}  // namespace

std::unordered_map<std::wstring, Setting::ClipboardItem>& clipboardItemIndex() {
    // Built on the first call and kept until the program ends. Callers get a reference to the one
    // map, so what one puts in the others see; it has no lock of its own.
    static std::unordered_map<std::wstring, Setting::ClipboardItem> index;
    return index;
}

std::wstring historySourceLabel(const std::wstring& source) {
    // The table holds language keys, not translations, so tr runs on each call. A source that is
    // not listed gets the capture label.
    static const std::pair<const wchar_t*, const wchar_t*> labels[] = {
        {L"fullscreen", L"setting.srcFullscreen"}, {L"focused", L"setting.srcFocused"},
        {L"long", L"setting.srcLong"},             {L"record", L"setting.srcRecord"},
        {L"autosave", L"setting.srcAutoSave"},     {L"pin", L"setting.historyTabPin"},
        {L"clipboard", L"setting.historyTabClipboard"}};
    for (const auto& [name, key] : labels)
        if (source == name) return tr(key);
    return tr(L"setting.srcCapture");
}

std::wstring historyItemSourceLabel(const Setting::HistoryItem& item) {
    if (item.source == L"record" && isAnimatedImageFile(item.filePath)) return tr(L"setting.srcAnimatedRecord");
    return historySourceLabel(item.source);
}

bool isOtherFileItem(const Setting::HistoryItem& item) {
    if (item.id != item.filePath) return false;
    Setting* setting = Setting::instance;
    // Without a Setting instance the name cannot be checked, and the item counts as untracked.
    return !setting || !setting->isGeneratedFileName(item.filePath);
}

std::wstring itemDisplayText(const Setting::HistoryItem& item) {
    if (item.source == L"clipboard") {
        const auto& index = clipboardItemIndex();
        auto found = index.find(item.id);
        if (found != index.end()) return found->second.text;
    }
    return item.text;
}

int classifyText(const std::wstring& text, uint32_t* colorOut) {
    std::wstring t = Nimb::trim(text, Nimb::isAnySpace);
    std::vector<uint32_t> colors;
    // Colours are tried before the whitespace test below, so a literal with spaces inside is not
    // turned away first. A list of two or more colours is not a TextColor.
    if (parseColorList(t, colors) && colors.size() == 1) {
        // The recogniser gives 0xAABBGGRR.
        uint32_t c = colors[0];
        // Swaps red and blue and drops alpha: 0xFF3366CC becomes 0xCC6633.
        if (colorOut) *colorOut = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
        return TextColor;
    }
    if (t.empty() || t.find_first_of(L" \t\r\n") != std::wstring::npos) return TextPlain;
    std::wstring lower = Nimb::toLower(t);
    for (const wchar_t* scheme : {L"http://", L"https://", L"ftp://", L"file://"})
        if (lower.rfind(scheme, 0) == 0) return TextLink;
    return TextPlain;
}

bool filesAllMedia(const std::vector<std::wstring>& files, bool images) {
    if (files.empty()) return false;
    for (const auto& path : files)
        if (images ? !hasImageExtension(path) : !hasExtensionIn(path, kVideoExtensions)) return false;
    return true;
}

bool filesAllAudio(const std::vector<std::wstring>& files) {
    if (files.empty()) return false;
    for (const auto& path : files)
        if (!hasExtensionIn(path, kAudioExtensions)) return false;
    return true;
}

bool filesAllFolders(const std::vector<std::wstring>& files) {
    if (files.empty()) return false;
    for (const auto& path : files) {
        DWORD attributes = GetFileAttributesW(path.c_str());
        // INVALID_FILE_ATTRIBUTES has all bits set, so the directory bit alone would take a
        // missing path for a folder.
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    }
    return true;
}

std::wstring historyKindTag(const Setting::HistoryItem& item) {
    if (item.files.empty()) {
        if (!item.filePath.empty())
            return tr(isAnimatedImageFile(item.filePath) ? L"setting.tagAnimated" : L"setting.tagImage");
        std::wstring text = itemDisplayText(item);
        // Tested before classifyText, which has no kind for SVG.
        if (isSvgText(text)) return L"SVG";
        switch (classifyText(text)) {
            case TextLink: return tr(L"setting.tagLink");
            case TextColor: return tr(L"setting.tagColor");
            default: return tr(L"setting.tagText");
        }
    }
    // Folders come first because the later tests go by extension: a folder named "a.mp4" would
    // otherwise be tagged as a video. In an all-image list the first file alone chooses between
    // Animated and Image.
    if (filesAllFolders(item.files)) return tr(L"setting.tagFolder");
    if (filesAllMedia(item.files, true))
        return tr(isAnimatedImageFile(item.files.front()) ? L"setting.tagAnimated" : L"setting.tagImage");
    if (filesAllMedia(item.files, false)) return tr(L"setting.tagVideo");
    if (filesAllAudio(item.files)) return tr(L"setting.tagMusic");
    return tr(L"setting.tagFile");
}

std::wstring clearHistoryLabelKey(int tab) {
    switch (tab) {
        case 1: return L"setting.clearShots";
        case 2: return L"setting.clearRecords";
        case 3: return L"setting.clearOther";
        case 4: return L"setting.clearPins";
        case 5: return L"setting.clearClipboard";
        default: return L"setting.clearAll";
    }
}

}  // namespace HistoryUi
