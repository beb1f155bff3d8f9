// One card of the History grid: the time line, the kind glyph and the favourite star, the preview box with its
// round action buttons, and the tag chips.
#include <ctime>

#include "Core/AnimatedImage.h"
#include "Core/HistoryStore.h"
#include "Core/ImageFile.h"
#include "Core/Svg.h"
#include "Core/SystemInfo.h"
#include "Core/TextFile.h"
#include "History/ClipTextPreview.h"
#include "History/HistoryClassify.h"
#include "History/HistoryFormat.h"
#include "History/IconButton.h"
#include "History/WinSettingHistory.h"
#include "Nimb/ImageBox.h"
#include "Nimb/Lang.h"
#include "Nimb/ScrollerBox.h"
#include "Nimb/Theme.h"
#include "Nimb/Tip.h"
#include "Nimb/Util.h"
#include "Pin/PinText.h"

using namespace HistoryUi;

using Nimb::Button;
using Nimb::Color;
using Nimb::Label;
using Nimb::Node;
using namespace Nimb::Flex;
using SettingUi::rgba;

namespace {

uint32_t pick(uint32_t light, uint32_t dark) { return isDarkTheme ? dark : light; }

// Index 0 is the light theme's colour and index 1 the dark one's, in the order pick takes them.
const uint32_t kSecondaryText[2] = {0x71717AFF, 0xA3A3A3FF};
const uint32_t kPrimaryText[2] = {0x09090BFF, 0xFAFAFAFF};

// Accepts both kinds of slash: "C:\a/b.txt" gives "b.txt". A name without a slash comes back
// whole, and a path that ends in one gives an empty string.
std::wstring lastComponent(const std::wstring& path) {
    size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// "%H:%M" today, "%m-%d" this year, else "%Y-%m-%d".
std::wstring cardTimeText(int64_t createdAt) {
    // createdAt is in milliseconds, time_t in seconds.
    time_t when = time_t(createdAt / 1000), now = time(nullptr);
    tm a{}, b{};
    if (localtime_s(&a, &when) != 0 || localtime_s(&b, &now) != 0) return {};
    const wchar_t* format = L"%Y-%m-%d";
    // Compares local calendar days, not a span of 24 hours: an item made at 23:50 shows its date,
    // no longer its time, when the page is built at 00:10. The month is compared along with the
    // day, or the 5th of two months would pass for the same day.
    if (a.tm_year == b.tm_year) format = a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday ? L"%H:%M" : L"%m-%d";
    wchar_t buffer[32] = {};
    wcsftime(buffer, 32, format, &a);
    return buffer;
}

// Leaves size untouched when it returns false. The high half is widened before the shift, because
// shifting a 32-bit value by 32 is undefined; high 1 and low 0 give 4294967296 bytes.
bool fileSize(const std::wstring& path, uint64_t& size) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

std::wstring glyphText(wchar_t glyph) { return std::wstring(1, glyph); }

// What a history item is, as its card shows it.
struct CardKind {
    bool clip = false, recording = false, animatedRecording = false;
    // Exactly one of these is true for a clipboard item and none for any other.
    bool clipFiles = false, clipImage = false, clipText = false;
    std::wstring text;  // a clipboard text's display text
    bool svgText = false, imageLike = false;
    // Filled in by classifyText and used as the swatch colour when textKind is 2.
    uint32_t colorValue = 0;
    int textKind = 0;  // classifyText's kind of a text that is not SVG
    bool untracked = false;
};

// The steps build on each other: the text must be there before the SVG test, and the SVG test
// before classifyText, which is skipped for SVG so that textKind stays 0. For an item from neither
// the clipboard nor a recording, all the clip fields, imageLike included, stay false.
CardKind cardKindOf(const Setting::HistoryItem& it) {
    CardKind k;
    k.clip = it.source == L"clipboard";
    k.recording = it.source == L"record";
    k.animatedRecording = k.recording && !it.filePath.empty() && isAnimatedImageFile(it.filePath);
    k.clipFiles = k.clip && !it.files.empty();
    k.clipImage = k.clip && it.files.empty() && !it.filePath.empty();
    k.clipText = k.clip && it.files.empty() && it.filePath.empty();
    if (k.clipText) k.text = itemDisplayText(it);
    k.svgText = k.clipText && isSvgText(k.text);
    k.imageLike = k.clipImage || (k.clipFiles && filesAllMedia(it.files, true));
    k.textKind = k.clipText && !k.svgText ? classifyText(k.text, &k.colorValue) : 0;
    k.untracked = isOtherFileItem(it);
    return k;
}

// The time, a recording's duration, the picture size and a single file's size.
std::wstring cardTimeLine(const Setting::HistoryItem& it, const CardKind& kind) {
    std::wstring timeText = cardTimeText(it.createdAt);
    auto append = [&](const std::wstring& part) { timeText += L" · " + part; };
    if (kind.recording && it.dur > 0) append(formatDuration(it.dur));
    if (it.width > 0 && it.height > 0) append(std::to_wstring(it.width) + L"×" + std::to_wstring(it.height));
    uint64_t bytes = 0;
    // Only a single clipboard file that is neither a picture nor a folder shows its size. fileSize
    // comes last because it fills the value appended below, and the earlier tests spare it for
    // items that would not show one.
    if (kind.clip && it.files.size() == 1 && !hasImageExtension(it.files[0]) && !isDirectoryPath(it.files[0]) &&
        fileSize(it.files[0], bytes))
        append(formatByteSize(bytes));
    return timeText;
}

// The glyph of a clipboard item's kind.
wchar_t clipKindGlyph(const Setting::HistoryItem& it, const CardKind& kind) {
    // Runs from the special case to the general one, as an SVG is also clipText. Past the
    // imageLike test only items with a file list remain, since appendCard asks for a glyph just
    // for clipboard items and a clipboard picture is always imageLike.
    if (kind.svgText) return 0xE675;
    if (kind.clipText) return kind.textKind == 1 ? 0xE67E : kind.textKind == 2 ? 0xE64B : 0xE61D;
    if (kind.imageLike) return 0xE675;
    // Two or more folders do not get this glyph; they go on to the tests below.
    if (it.files.size() == 1 && filesAllFolders(it.files)) return 0xE61C;
    if (filesAllAudio(it.files)) return 0xE67F;
    if (filesAllMedia(it.files, false)) return 0xE686;
    return 0xE649;
}

// thumb is drawn in the card, imagePath is what the hover preview opens. They differ when a
// smaller thumbnail stands in for the picture.
struct CardPicture {
    std::wstring thumb, imagePath;
};

// The preview's thumbnail and the picture it stands for; each empty when its file is missing.
CardPicture cardPicture(const Setting::HistoryItem& it, const CardKind& kind, Setting* setting,
                        const std::map<std::wstring, std::wstring>& recordingThumbs) {
    std::wstring thumb, imagePath;
    if (kind.recording) {
        // The id becomes part of a file name here, so it has to pass isSafeThumbId first. The
        // thumbnail is only looked up, not made, and imagePath stays empty for a recording.
        if (setting && isSafeThumbId(it.id)) {
            std::wstring path = setting->thumbDir() + L"\\" + it.id + L".png";
            if (fileExists(path)) thumb = path;
        }
    } else if (kind.clipFiles && !kind.imageLike) {
        // The map is searched with the lower-cased path, so its keys must be lower-cased as well.
        // The first entry can be read without a check because clipFiles implies a list that is not
        // empty.
        auto found = recordingThumbs.find(Nimb::toLower(it.files[0]));
        if (found != recordingThumbs.end()) thumb = found->second;
    } else if (kind.clipFiles) {
        // The first file that still exists represents the whole list: if the first of three was
        // deleted, the second is shown. Without a thumbnail the file itself is drawn.
        for (const auto& file : it.files)
            if (fileExists(file)) {
                imagePath = file;
                thumb = setting ? setting->ensureThumbnail(it.id, file) : std::wstring();
                if (thumb.empty()) thumb = file;
                break;
            }
    } else if (!kind.clipText) {
        imagePath = it.filePath;
        // An item whose id is its own path gets no thumbnail made; its picture is drawn directly.
        if (setting && it.id != it.filePath) thumb = setting->ensureThumbnail(it.id, it.filePath);
        if (thumb.empty()) thumb = imagePath;
    }
    // Checked once for all branches, so the callers can take a path that is not empty as a file
    // found on disk a moment ago.
    if (!thumb.empty() && !fileExists(thumb)) thumb.clear();
    if (!imagePath.empty() && !fileExists(imagePath)) imagePath.clear();
    return {thumb, imagePath};
}

// The preview box's content: an SVG text's picture, a colour swatch, the text, the thumbnail, a glyph or the file
// names.
void addPreviewContent(Node* box, const Setting::HistoryItem& it, const CardKind& kind, const std::wstring& thumb,
                       float scale, uint32_t boxFill) {
    const bool clip = kind.clip, clipText = kind.clipText;
    const std::wstring& text = kind.text;
    // When no picture can be had for an SVG, the path is empty and the item falls through to the
    // text branch; its textKind of 0 keeps it out of the swatch.
    std::wstring svgPng = kind.svgText ? svgPreviewPath(it.id, text) : std::wstring();
    if (!svgPng.empty()) {
        auto* image = box->add<Nimb::ImageBox>();
        image->setSizePercent(100, 100);
        image->setPaddingAll(8);
        image->setJustifyContent(JustifyCenter);
        image->setAlignItems(AlignCenter);
        image->loadFile(svgPng, 800 * scale, 3200 * scale);
    } else if (clipText && kind.textKind == 2) {
        Node* swatch = box->add<Node>();
        swatch->setSizePercent(100, 100);
        swatch->setWidthPercent(100);
        swatch->setHeightPercent(100);
        swatch->setBackground(Color::opaque(kind.colorValue));
        swatch->setCornerRadius(10);
        swatch->setJustifyContent(JustifyStart);
        swatch->setAlignItems(AlignStart);
        // Cut before the blanks are trimmed, so leading ones count towards the 64 characters. Line
        // breaks and tabs become spaces to keep the label on one line.
        std::wstring shown = text.substr(0, 64);
        for (wchar_t& c : shown)
            if (c == L'\t' || c == L'\n' || c == L'\r') c = L' ';
        shown = Nimb::trim(shown, Nimb::isAnySpace);
        Label* label = swatch->add<Label>();
        label->setWidthPercent(100);
        label->setPadding(8, 4, 8, 4);
        label->setFontSize(12);
        label->setText(shown);
        // The weights add up to 1000, so the brightness lies between 0 and 255. Blue 0x0000FF
        // gives 29 and gets white text; orange 0xFF8800 gives 156, at or above 151, and gets dark
        // text.
        int r = int(kind.colorValue >> 16 & 255), g = int(kind.colorValue >> 8 & 255), b = int(kind.colorValue & 255);
        label->setTextColor((299 * r + 587 * g + 114 * b) / 1000 < 151 ? Color::opaque(0xFFFFFF)
                                                                          : Color::opaque(0x14181C));
    } else if (clipText) {
        // With its bar and wheel turned off the scroller serves only to crop the text to the box.
        auto* scroller = box->add<Nimb::ScrollerBox>();
        scroller->setWidthPercent(100);
        scroller->setHeight(72);
        scroller->showBar = false;
        scroller->wheelEnabled = false;
        scroller->content->setFlexDirection(Column);
        scroller->content->setWidthPercent(100);
        auto* preview = scroller->content->add<ClipTextPreview>();
        preview->setWidthPercent(100);
        preview->setHeight(72);
        preview->setPadding(8, 4, 8, 4);
        preview->setTextColor(rgba(pick(kPrimaryText[0], kPrimaryText[1])));
        preview->setFontSize(12);
        preview->setText(text);
        // A strip in the box's own colour laid over the lowest 6 units, so a line of text cut by
        // the edge does not show there. It has to be added after the scroller to lie on top and
        // must use the same fill as the box.
        Node* bar = box->add<Node>();
        bar->setPositionType(Absolute);
        bar->setPosition(EdgeLeft, 0);
        bar->setPosition(EdgeBottom, 0);
        bar->setWidthPercent(100);
        bar->setHeight(6);
        bar->setBackground(rgba(boxFill));
    } else if (!thumb.empty()) {
        auto* image = box->add<Nimb::ImageBox>();
        image->setWidthPercent(100);
        image->setHeightPercent(100);
        image->loadFile(thumb, 576 * scale, 288 * scale);
    } else if (it.files.empty()) {
        // Reached when an item without a file list has no thumbnail, for example because its
        // picture was deleted.
        Label* glyph = box->add<Label>();
        glyph->setWidthPercent(100);
        glyph->setHeightPercent(100);
        glyph->setFontFamily(L"font_family");
        glyph->setFontSize(34);
        glyph->setTextColor(rgba(0xFFFFFF66));
        glyph->setJustifyContent(JustifyCenter);
        glyph->setAlignItems(AlignCenter);
        glyph->setText(glyphText(clip ? 0xE675 : 0xE630));
    } else {
        Label* name = box->add<Label>();
        name->setWidthPercent(100);
        name->setHeightPercent(100);
        name->setPadding(8, 6, 8, 6);
        name->setJustifyContent(JustifyStart);
        name->setAlignItems(AlignStart);
        name->setTextColor(rgba(pick(kPrimaryText[0], kPrimaryText[1])));
        name->setFontSize(12);
        std::wstring first = lastComponent(it.files[0]);
        // Several files show the first one's name put into the translated pattern; a single file
        // shows just its name.
        name->setText(it.files.size() > 1 ? replaceFirst(tr(L"clip.multiFiles"), L"%1", first) : first);
    }
}

}  // namespace

// Adds the card after the ones already in the grid, so items must be passed in display order. The
// helpers build the nodes and note in the record those that updateHover later shows, hides or
// tests against the pointer.
void WinSettingHistory::appendCard(const Setting::HistoryItem& it) {
    Setting* setting = Setting::instance;
    const float scale = window && window->scale > 0 ? window->scale : 1;
    const CardKind kind = cardKindOf(it);
    const bool clip = kind.clip, recording = kind.recording, clipFiles = kind.clipFiles, clipText = kind.clipText;
    const std::wstring& text = kind.text;

    Node* card = addCardFrame();
    CardRecord record;
    addCardHeader(card, it, clip ? glyphText(clipKindGlyph(it, kind)) : std::wstring(), cardTimeLine(it, kind),
                  record);

    // Preview box.
    Node* box = card->add<Node>();
    box->setWidthPercent(100);
    box->setHeight(74);
    box->setFlexShrink(0);
    // Kept in a variable because the strip over a text preview has to match it.
    const uint32_t boxFill = pick(0xF5F4F4FF, 0x111111FF);
    box->setBackground(rgba(boxFill));
    box->setCornerRadius(10);
    // Makes the box the reference for its absolutely placed children, such as the copy toast.
    box->setPositionType(Relative);

    // Preview content.
    const CardPicture picture = cardPicture(it, kind, setting, recordingThumbs);
    addPreviewContent(box, it, kind, picture.thumb, scale, boxFill);

    record.hitArea = box;
    CardAction act = cardActionFor(it, text, kind.textKind, kind.svgText, kind.imageLike, kind.animatedRecording, box);
    // Clipboard files, pictures and links can be opened. Plain text, colours and SVG text cannot,
    // and cards from outside the clipboard get no open button.
    const bool openable = (clip && !clipText) || (clipText && kind.textKind == 1);
    addCardActions(box, act, recording, openable, record);
    // The size may be zero here; showHoverPreview then reads it from the file.
    if (!picture.imagePath.empty() && !recording) {
        record.imagePath = picture.imagePath;
        record.width = it.width;
        record.height = it.height;
    }
    if (clipText) record.text = text;
    if (clipFiles && !kind.imageLike) record.files = it.files;
    // The record is moved away, so everything that fills it has to come before this line.
    cardRecords.push_back(std::move(record));

    addCardTags(card, it, kind.untracked, act);
    // Counted last, because addCardFrame uses the number as the new card's column.
    ++cardsInRow;
}

// A new card in the grid's last row, or in a new row when that one holds three.
Node* WinSettingHistory::addCardFrame() {
    // Seven cards make rows of three, three and one.
    if (!currentRow || cardsInRow >= 3) {
        // The gap is given to a row only once another follows it, so the last row has none below.
        if (currentRow) currentRow->setMarginBottom(10);
        currentRow = grid->add<Node>();
        currentRow->setFlexDirection(Row);
        currentRow->setWidthPercent(100);
        currentRow->setMarginBottom(0);
        cardsInRow = 0;
    }
    Node* card = currentRow->add<Node>();
    // No width of its own plus equal growth makes the cards of a row equally wide, whatever they
    // contain.
    card->setWidthPercent(0);
    card->setFlexGrow(1);
    card->setFlexShrink(1);
    // Only the first two columns get the gap, so the third ends flush with the row.
    if (cardsInRow < 2) card->setMarginRight(10);
    // The sum of the parts: padding 16, header 24 and 6, preview 74, tag row 6 and 16, borders 2.
    // A change to one of them has to be carried over here.
    card->setHeight(144);
    card->setFlexDirection(Column);
    card->setBackground(rgba(pick(0xFFFFFFFF, 0x171717FF)));
    card->setBorder(1, rgba(pick(0xE7E4E4FF, 0x222222FF)));
    card->setCornerRadius(10);
    card->setPaddingAll(8);
    return card;
}

// The card's header: the clipboard kind glyph (when given), the time line and the favourite star, shown on hover.
void WinSettingHistory::addCardHeader(Node* card, const Setting::HistoryItem& it, const std::wstring& kindGlyph,
                                      const std::wstring& timeLine, CardRecord& record) {
    Setting* setting = Setting::instance;
    Node* header = card->add<Node>();
    header->setWidthPercent(100);
    header->setHeight(24);
    header->setFlexShrink(0);
    header->setMarginBottom(6);
    header->setFlexDirection(Row);
    header->setAlignItems(AlignCenter);
    if (!kindGlyph.empty()) {
        Label* glyph = header->add<Label>();
        glyph->setFontFamily(L"font_family");
        glyph->setFontSize(16);
        glyph->setTextColor(rgba(pick(kSecondaryText[0], kSecondaryText[1])));
        glyph->setFlexShrink(0);
        glyph->setText(kindGlyph);
    }
    Label* time = header->add<Label>();
    time->setText(timeLine);
    time->setFontSize(11);
    time->setTextColor(rgba(pick(0xA1A1AAFF, 0x737373FF)));
    time->setMarginLeft(kindGlyph.empty() ? 0 : 6);
    time->setFlexShrink(1);
    time->setJustifyContent(JustifyStart);
    time->setAlignItems(AlignCenter);
    // Takes up the free width and so pushes the star to the right end.
    Node* spacer = header->add<Node>();
    spacer->setFlexGrow(1);
    spacer->setFlexShrink(1);
    const bool favourite = setting && setting->isFavorite(it);
    Button* star = header->add<Button>();
    star->label->setFontFamily(L"font_family");
    star->label->setFontSize(14);
    star->label->setText(glyphText(0xE69B));
    styleFavoriteButton(star, favourite);
    star->setBackground(rgba(pick(0xF5F4F4FF, 0x262626FF)));
    star->setHoverBackground(rgba(pick(0xF5F4F4FF, 0x262626FF)));
    star->setSize(20, 20);
    star->setPaddingAll(0);
    star->setCornerRadius(4);
    star->setMarginLeft(4);
    star->setFlexShrink(0);
    star->setJustifyContent(JustifyCenter);
    star->setAlignItems(AlignCenter);
    star->setVisualVisible(false);
    // The item is captured by value because the reference need not last until the click.
    star->clickEvent.add([this, star, it](Button*) { toggleFavorite(star, it); });
    if (pageTip) pageTip->bind(star, tr(L"setting.favorite"));
    // updateHover shows the star while the pointer is over this row, not over the preview box.
    record.headerRow = header;
    record.favoriteButton = star;
}

// The buttons over the preview, shown on hover: pin (or reveal a recording's file), delete, open when the item
// can be opened, and copy.
void WinSettingHistory::addCardActions(Node* box, const CardAction& act, bool recording, bool openable,
                                       CardRecord& record) {
    // Each button starts hidden; updateHover turns it visible through the record's list.
    auto button = [&](wchar_t glyph, float right, bool danger, const wchar_t* tip, std::function<void()> action) {
        Button* b = mkIconBtn(box, glyphText(glyph), right, danger, std::move(action));
        b->setVisualVisible(false);
        if (pageTip) pageTip->bind(b, tr(tip));
        return b;
    };
    // The right offsets go in steps of 32: delete at 6, this one at 38, copy at 70 and open at
    // 102. As the optional button is the leftmost, leaving it out makes no gap.
    Button* second = nullptr;
    if (act.clip) second = button(0xE612, 38, false, L"setting.pinScreen", [act] { act.pinToScreen(); });
    else if (recording && !act.animatedRecording) second = button(0xE61C, 38, false, L"setting.revealFile", [this, act] { if (isIdle()) act.reveal(); });
    else second = button(0xE612, 38, false, L"setting.pin", [this, act] { if (isIdle()) act.pinHistory(); });
    Button* del = button(0xE65B, 6, true, L"setting.delete", [this, act] { if (isIdle()) deleteCard(act); });
    Button* open = nullptr;
    if (openable)
        open = button(0xE634, 102, false, L"setting.open", [act] { act.open(); });
    Button* copy = button(0xE647, 70, false, L"setting.copy", [this, act] { if (isIdle()) copyCard(act); });
    // A button missing from this list would never become visible.
    record.actionButtons = {second, del};
    if (open) record.actionButtons.push_back(open);
    record.actionButtons.push_back(copy);
}

// The tag chips under the preview (the item's kind or source when it has no tag) and the chip that adds one.
void WinSettingHistory::addCardTags(Node* card, const Setting::HistoryItem& it, bool untracked, const CardAction& act) {
    Setting* setting = Setting::instance;
    const bool clip = it.source == L"clipboard";
    const bool recording = it.source == L"record";
    Node* tagRow = card->add<Node>();
    tagRow->setFlexDirection(Row);
    tagRow->setAlignItems(AlignCenter);
    tagRow->setWidthPercent(100);
    tagRow->setHeight(16);
    tagRow->setMarginTop(6);
    // Clipboard tags are kept by item id, those of other items by file path.
    std::vector<std::wstring> tags =
        clip ? clipboardTagsOf(it.id) : (setting ? setting->getPathTags(it.filePath) : std::vector<std::wstring>{});
    std::vector<std::wstring> chips;
    bool note = false;
    // A match anywhere in the tag is enough, and it suppresses the kind chip that a clipboard item
    // otherwise gets in front of its tags.
    for (const auto& tag : tags)
        if (tag.find(L"便签") != std::wstring::npos) note = true;
    if (clip && !note) chips.push_back(historyKindTag(it));
    chips.insert(chips.end(), tags.begin(), tags.end());
    // Only an item from outside the clipboard can get here without a chip: a clipboard item has
    // either its kind chip or the tag that replaced it.
    if (chips.empty())
        chips.push_back(untracked ? tr(recording ? L"setting.tagVideo" : L"setting.tagImage") : historyItemSourceLabel(it));
    // Shared by the tag chips and the add chip, so a click on any of them opens the same tag
    // editor. The handler holds its own copy of act, which it needs after this function has
    // returned.
    auto chipStyle = [&](Button* chip) {
        chip->setTextColor(rgba(pick(0xA1A1AAFF, 0x737373FF)));
        chip->setHoverTextColor(rgba(pick(kPrimaryText[0], kPrimaryText[1])));
        chip->setBackground(rgba(pick(0xF5F4F4FF, 0x262626FF)));
        chip->setHoverBackground(rgba(pick(0xF5F4F4FF, 0x262626FF)));
        chip->setHeight(16);
        chip->setCornerRadius(4);
        chip->setMarginLeft(4);
        chip->setFlexShrink(0);
        chip->setJustifyContent(JustifyCenter);
        chip->setAlignItems(AlignCenter);
        chip->clickEvent.add([this, act](Button*) { if (isIdle()) editCardTags(act); });
        if (pageTip) pageTip->bind(chip, tr(L"setting.filterTagEdit"));
    };
    for (const auto& text : chips) {
        Button* chip = tagRow->add<Button>();
        chip->label->setText(text);
        chip->label->setFontSize(11);
        chip->setPadding(4, 0, 4, 1);
        chipStyle(chip);
    }
    Button* add = tagRow->add<Button>();
    add->label->setFontFamily(L"font_family");
    add->label->setFontSize(12);
    add->label->setText(glyphText(0xE652));
    add->setSize(16, 16);
    add->setPaddingAll(0);
    chipStyle(add);
}
