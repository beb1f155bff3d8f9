// The frame of the translation page: layout, language, provider and tone pickers, and the history panel.
#include <algorithm>
#include <cmath>

#include "Core/AppContext.h"
#include "Core/Setting.h"
#include "Nimb/Button.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/ScrollerBox.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/SettingUi.h"
#include "Nimb/TextBox.h"
#include "Translate/OfflineTranslator.h"
#include "Translate/QuickTranslatePalette.h"
#include "Translate/QuickTranslateRules.h"
#include "Translate/TranslatePacks.h"
#include "Translate/WinSettingQuickTranslate.h"

using namespace Nimb;

namespace {

// The timer event reports the bare id, while KillTimer needs the id the window registered, which
// is 0x8000 higher: 16721 + 32768 = 49489.
constexpr unsigned kHistoryTimer = 16721;  // window timer 49489
// Width added or removed per tick. A 200 wide panel takes 8 ticks (8 * 28 = 224, clamped to 200),
// a 180 wide one takes 7.
constexpr float kHistoryStep = 28;

// A value as stored in the settings, paired with the translation key of its caption. Languages and
// tones both use it.
struct LangEntry {
    const wchar_t* code;
    const wchar_t* key;
};
// The order here is the order of the rows in the language picker.
constexpr LangEntry kLanguages[] = {{L"zh-CN", L"setting.fnLangZh"}, {L"zh-TW", L"setting.fnLangZhHant"},
                                    {L"ru", L"setting.fnLangRu"},    {L"en", L"setting.fnLangEn"},
                                    {L"ko", L"setting.fnLangKo"},    {L"ja", L"setting.fnLangJa"},
                                    {L"fr", L"setting.fnLangFr"}};
constexpr LangEntry kTones[] = {{L"standard", L"setting.fnToneStandard"},
                                {L"informal", L"setting.fnToneInformal"},
                                {L"formal", L"setting.fnToneFormal"}};

// Without a Setting instance the default is returned. Each key is read with the same default
// throughout this page, so captions, pickers and rules agree on an unset value.
std::wstring feature(const wchar_t* key, const wchar_t* def) {
    return Setting::instance ? Setting::instance->getFeatureString(key, def) : def;
}
void setFeature(const wchar_t* key, const std::wstring& value) {
    if (Setting::instance) Setting::instance->setFeatureString(key, value);
}

// A code that is not in the table is shown as it is, so a stored language unknown to this page
// still gets a caption.
std::wstring langLabel(const std::wstring& code) {
    if (code == L"auto") return tr(L"setting.fnLangAuto");
    for (const LangEntry& e : kLanguages)
        if (code == e.code) return tr(e.key);
    return code;
}
// An unknown id falls back to the first provider, so the result can index kAll directly as long as
// kAll is not empty.
int providerIndex(const std::wstring& id) {
    for (size_t i = 0; i < TranslateProvider::kAll.size(); ++i)
        if (id == TranslateProvider::kAll[i].id) return int(i);
    return 0;
}
// The narrow key is widened character by character, which is right only for ASCII keys. The index
// is not checked, so it has to come from providerIndex or a loop over kAll.
std::wstring providerLabel(int index) {
    const char* key = TranslateProvider::kAll[size_t(index)].labelKey;
    return tr(std::wstring(key, key + strlen(key)));
}
// An unknown tone falls back to index 0, the standard tone, which keeps the lookup in
// refreshToneButton in range.
int toneIndex(const std::wstring& id) {
    for (size_t i = 0; i < std::size(kTones); ++i)
        if (id == kTones[i].code) return int(i);
    return 0;
}

Label* glyphLabel(Node* parent, wchar_t glyph, float size, Color color) {
    auto* label = parent->add<Label>();
    label->setText(std::wstring(1, glyph));
    label->setFontFamily(kIconFont);
    label->setFontSize(size);
    label->setTextColor(color);
    return label;
}

Button* glyphButton(Node* parent, wchar_t glyph, float fontSize, float size, float radius) {
    const QuickPalette c = quickPalette();
    auto* button = parent->add<Button>();
    button->label->setText(std::wstring(1, glyph));
    button->label->setFontFamily(kIconFont);
    button->label->setFontSize(fontSize);
    button->setSize(size, size);
    button->setFlexShrink(0);
    button->setCornerRadius(radius);
    button->setBackground(Color{});
    button->setHoverBackground(c.softFill);
    button->setTextColor(c.mutedText);
    button->setHoverTextColor(c.bodyText);
    return button;
}

// The picker button and its caption label.
std::pair<Button*, Label*> makePickerButton(Node* parent) {
    const QuickPalette c = quickPalette();
    auto* button = parent->add<Button>();
    button->setFlexDirection(Flex::Row);
    button->setJustifyContent(Flex::JustifyStart);
    button->setAlignItems(Flex::AlignCenter);
    button->setBackground(Color{});
    auto* caption = button->add<Label>();
    caption->setFontSize(13);
    caption->setTextColor(c.bodyText);
    caption->setFlexShrink(1);
    caption->textNode->setSingleLine();
    // The growing spacer pushes the chevron to the right edge. Caption and spacer may shrink but
    // the chevron may not, so a long caption gives way first.
    auto* spacer = button->add<Node>();
    spacer->setFlexGrow(1);
    spacer->setFlexShrink(1);
    auto* chevron = glyphLabel(button, 0xE64A, 14, c.mutedText);
    chevron->setFlexShrink(0);
    chevron->setMarginLeft(6);
    return {button, caption};
}

}  // namespace

// The widths that depend on the mode are set in the initializer list because the build methods
// called from the body already read them.
WinSettingQuickTranslate::WinSettingQuickTranslate(WinBase* owner, bool compactMode)
    : Node(owner),
      compact(compactMode),
      bubbleMaxWidth(compactMode ? 280.f : 340.f),
      historyWidth(compactMode ? 180.f : 200.f),
      historyGap(compactMode ? 10.f : 16.f) {
    root = add<Node>();
    root->setFlexGrow(1);
    root->setFlexShrink(1);
    root->setWidthPercent(100);
    YGNodeStyleSetMinHeight(root->yogaNode, 0);
    buildTranslateTab(root);
    // Runs after the tab is built because it may change the target language and then refreshes the
    // captions.
    applyAutoTarget();

    // The handlers are registered on the window, not on this node, so each one checks the token
    // before it touches a member.
    auto token = aliveToken();
    // The window raises this event for its other timers too, hence the check of the id.
    timerToken_ = window->timerEvent.add([this, token](unsigned id) {
        if (!token.expired() && id == kHistoryTimer) onHistoryTick();
    });
    downToken_ = window->mouseDownEvent.add([this, token](POINT p, bool right) {
        if (!token.expired()) onMouseDown(p, right);
    });
    moveToken_ = window->mouseMoveEvent.add([this, token](POINT p) {
        if (!token.expired()) onMouseMove(p);
    });
    // The send button is a plain Node without a button's own cursor or click handling, so the page
    // supplies both through window events. Setting handled claims the cursor message, and that
    // happens only while the pointer is over the send button.
    cursorToken_ = window->setCursorEvent.add([this, token](bool* handled) {
        if (token.expired() || !sendButton) return;
        POINT p{};
        GetCursorPos(&p);
        ScreenToClient(window->hwnd, &p);
        if (!sendButton->hitTest(p)) return;
        SetCursor(LoadCursorW(nullptr, canSend() ? IDC_HAND : IDC_ARROW));
        *handled = true;
    });
    // Sending happens on the press of the left button, not on its release. The visibility test
    // keeps a hidden page from reacting to clicks that land where its button would be.
    sendDownToken_ = window->mouseDownEvent.add([this, token](POINT p, bool right) {
        if (token.expired() || right || !sendButton || !visual->isVisible()) return;
        if (sendButton->hitTest(p) && canSend()) doTranslate(L"");
    });
    loadSessions();
}

// The options box goes first, while the window and the page's members are still intact. The timer
// is killed only if an animation is running, since onHistoryTick has already killed it otherwise.
WinSettingQuickTranslate::~WinSettingQuickTranslate() {
    hideOptionsBox();
    if (historyAnimating && window->hwnd) KillTimer(window->hwnd, kHistoryTimer + 0x8000);
    window->timerEvent.remove(timerToken_);
    window->mouseDownEvent.remove(downToken_);
    window->mouseMoveEvent.remove(moveToken_);
    window->setCursorEvent.remove(cursorToken_);
    window->mouseDownEvent.remove(sendDownToken_);
    unloadOfflineTranslator();
    optionsBox.reset();
    onHistoryToggled = nullptr;
    onHistoryResize = nullptr;
}

// Requests a new layout and repaints the whole client area. The window handle is tested because
// layout can be requested while no native window exists.
void WinSettingQuickTranslate::relayout() {
    window->requestLayout();
    if (window->hwnd) InvalidateRect(window->hwnd, nullptr, FALSE);
}

// Children are laid out in the order they are added, so the history panel comes before the
// conversation. The refresh calls at the end need the captions, lists and buttons that the build
// methods create.
void WinSettingQuickTranslate::buildTranslateTab(Node* parent) {
    const QuickPalette c = quickPalette();
    if (!compact) setBackground(c.pageBackground);
    parent->setFlexDirection(Flex::Row);
    parent->setAlignItems(Flex::AlignStretch);
    parent->setBackground(Color{});

    if (compact) {
        // In compact mode the spacer takes the free width on the left, which holds the history
        // panel and side column against the right edge.
        auto* spacer = parent->add<Node>();
        spacer->setFlexGrow(1);
        spacer->setFlexShrink(1);
    }
    buildHistoryPanel(parent, c);
    Node* main = buildConversationColumn(parent, c);
    buildLanguageBar(main, c);
    buildMessageArea(main, c);
    buildInputCard(main, c);

    refreshLangLabels();
    refreshProviderLabel();
    refreshHistoryList();
    refreshWelcome();
}

// The history panel: hidden until toggled, with its title, "clear", "new session" and the session list.
void WinSettingQuickTranslate::buildHistoryPanel(Node* parent, const QuickPalette& c) {
    // The panel starts at width 0 and onHistoryTick widens it. The inner column has the full
    // historyWidth from the start, so its texts do not rewrap while the outer width changes.
    historyPanel = parent->add<Node>();
    historyPanel->setWidth(0);
    historyPanel->setFlexShrink(0);
    historyPanel->setHeightPercent(100);
    historyPanel->setCornerRadius(compact ? 12 : 16);
    historyPanel->setBackground(c.surface);
    if (compact) historyPanel->setBorder(1, c.border);
    historyPanel->setMarginRight(0);
    historyPanel->hide();

    auto* historyColumn = historyPanel->add<Node>();
    historyColumn->setWidth(historyWidth);
    historyColumn->setHeightPercent(100);
    historyColumn->setFlexDirection(Flex::Column);
    historyColumn->setPaddingAll(compact ? 12 : 20);
    auto* header = historyColumn->add<Node>();
    header->setFlexDirection(Flex::Row);
    header->setWidthPercent(100);
    header->setAlignItems(Flex::AlignCenter);
    header->setHeight(36);
    header->setMarginBottom(8);
    auto* title = header->add<Label>();
    title->setText(tr(L"quick.history"));
    title->setFontSize(13);
    title->setTextColor(c.mutedText);
    title->setFlexGrow(1);
    auto* clear = header->add<Button>();
    clear->label->setText(tr(L"quick.clear"));
    clear->label->setFontSize(12);
    clear->setHeight(24);
    clear->setPadding(8, 0, 8, 0);
    clear->setCornerRadius(10);
    clear->setBackground(Color{});
    clear->setTextColor(c.mutedText);
    clear->setHoverTextColor(c.bodyText);
    clear->setHoverBackground(c.softFill);
    clear->clickEvent.add([this](Button*) { clearSessions(); });

    auto* fresh = historyColumn->add<Button>();
    fresh->setHeight(32);
    fresh->setWidthPercent(100);
    fresh->setFlexDirection(Flex::Row);
    fresh->setCornerRadius(10);
    fresh->setBackground(c.softFill);
    fresh->setHoverBackground(c.strongFill);
    fresh->setMarginBottom(8);
    newSessionGlyph_ = glyphLabel(fresh, 0xE652, 16, c.mutedText);
    newSessionGlyph_->setMarginRight(6);
    newSessionText_ = fresh->add<Label>();
    newSessionText_->setText(tr(L"quick.new"));
    newSessionText_->setFontSize(13);
    newSessionText_->setTextColor(c.mutedText);
    // The glyph and text are separate labels rather than the button's own label, so the hover
    // colours are set by hand. The palette is read again here because c refers to a local of
    // buildTranslateTab that is gone by then.
    fresh->hoverEnterEvent.add([this](Button*) {
        newSessionGlyph_->setTextColor(quickPalette().bodyText);
        newSessionText_->setTextColor(quickPalette().bodyText);
    });
    fresh->hoverLeaveEvent.add([this](Button*) {
        newSessionGlyph_->setTextColor(quickPalette().mutedText);
        newSessionText_->setTextColor(quickPalette().mutedText);
    });
    fresh->clickEvent.add([this](Button*) { newSession(); });

    historyScroller = historyColumn->add<ScrollerBox>();
    historyScroller->setFlexGrow(1);
    historyScroller->setWidthPercent(100);
    historyScroller->showBar = compact;
    historyList = historyScroller->add<Node>();
    historyList->setFlexDirection(Flex::Column);
    historyList->setWidthPercent(100);
    // Leaves room for the scroll bar, which is shown in compact mode only.
    if (compact) historyList->setPaddingRight(6);
}

// The column of the conversation; in compact mode it sits in a bordered side column under a caption host.
Node* WinSettingQuickTranslate::buildConversationColumn(Node* parent, const QuickPalette& c) {
    // Returns the column that the language bar, message area and input card are added to. Without
    // compact mode it is a direct child of the row, and sideColumn and captionHost are not
    // created, which is why later code tests them for null.
    Node* mainHost = parent;
    if (compact) {
        sideColumn = parent->add<Node>();
        sideColumn->setWidth(sideWidth);
        sideColumn->setFlexShrink(0);
        sideColumn->setFlexDirection(Flex::Column);
        sideColumn->setBackground(c.surface);
        sideColumn->setBorder(1, c.border);
        sideColumn->setCornerRadius(12);
        YGNodeStyleSetMinHeight(sideColumn->yogaNode, 0);
        // Left empty here. onMouseDown treats a press on it as outside the conversation, so it
        // does not close the history panel.
        captionHost = sideColumn->add<Node>();
        captionHost->setWidthPercent(100);
        captionHost->setFlexShrink(0);
        mainHost = sideColumn;
    }
    auto* main = mainHost->add<Node>();
    main->setFlexGrow(1);
    main->setFlexShrink(1);
    main->setFlexDirection(Flex::Column);
    main->setPaddingAll(compact ? 12 : 20);
    YGNodeStyleSetMinHeight(main->yogaNode, 0);
    if (compact) {
        main->setWidthPercent(100);
        main->setBackground(Color{});
    } else {
        main->setBackground(c.surface);
        main->setCornerRadius(16);
    }
    return main;
}

// The bar above the conversation: history toggle, source and target language pickers with the swap between them.
void WinSettingQuickTranslate::buildLanguageBar(Node* main, const QuickPalette& c) {
    auto* topBar = main->add<Node>();
    topBar->setFlexDirection(Flex::Row);
    topBar->setWidthPercent(100);
    topBar->setHeight(36);
    topBar->setAlignItems(Flex::AlignCenter);
    // Compact mode has no toggle button here, so code that uses historyToggle has to allow for
    // null.
    if (!compact) {
        historyToggle = glyphButton(topBar, 0xE651, 20, 36, 10);
        historyToggle->setTextColor(c.mutedText);
        historyToggle->setHoverTextColor(c.mutedText);
        historyToggle->clickEvent.add([this](Button*) { toggleHistory(); });
    }
    // Styles both pickers; target chooses the side that faces the swap button. The source picker's
    // extra left margin of 8 separates it from the history toggle and is dropped in compact mode,
    // where there is no toggle.
    auto stylePicker = [&](Button* picker, bool target) {
        picker->setHeight(36);
        picker->setPadding(10, 0, 10, 0);
        picker->setCornerRadius(10);
        picker->setHoverBackground(c.strongFill);
        if (compact) {
            picker->setWidth(146);
            picker->setFlexGrow(0);
            picker->setFlexShrink(1);
            YGNodeStyleSetMinWidth(picker->yogaNode, 0);
        } else {
            picker->setWidth(150);
            picker->setFlexShrink(1);
        }
        if (target) {
            picker->setMarginLeft(4);
        } else {
            picker->setMarginRight(4);
            picker->setMarginLeft(compact ? 0 : 8);
        }
    };
    std::tie(sourcePicker, sourceCaption) = makePickerButton(topBar);
    stylePicker(sourcePicker, false);
    // While an options box is open a click on the picker is ignored, so it does not open a second
    // box. The other pickers follow the same rule.
    sourcePicker->clickEvent.add([this](Button* b) {
        if (!optionsBox) showLangBox(b, false);
    });
    swapButton = glyphButton(topBar, 0xE664, 18, 36, 10);
    swapButton->clickEvent.add([this](Button*) { swapLanguages(); });
    std::tie(targetPicker, targetCaption) = makePickerButton(topBar);
    stylePicker(targetPicker, true);
    targetPicker->clickEvent.add([this](Button* b) {
        if (!optionsBox) showLangBox(b, true);
    });
    // An empty growing node takes the remaining width and pushes the help tip to the right end of
    // the bar.
    topBar->add<Node>()->setFlexGrow(1);
    if (!compact) SettingUi::addFeatureTip(topBar, tr(L"quick.help"));
}

// The conversation's scrolling message list with the welcome text over it while it is empty.
void WinSettingQuickTranslate::buildMessageArea(Node* main, const QuickPalette& c) {
    auto* messageArea = main->add<Node>();
    messageArea->setFlexGrow(1);
    messageArea->setFlexShrink(1);
    messageArea->setWidthPercent(100);
    // Relative positioning makes this area the reference for the absolute welcome overlay, whose
    // 100 percent size then covers the message list without taking layout space from it.
    messageArea->setPositionType(Flex::Relative);
    YGNodeStyleSetMinHeight(messageArea->yogaNode, 0);
    messageScroller = messageArea->add<ScrollerBox>();
    messageScroller->setFlexGrow(1);
    messageScroller->setWidthPercent(100);
    messageScroller->showBar = compact;
    messageList = messageScroller->add<Node>();
    messageList->setFlexDirection(Flex::Column);
    messageList->setWidthPercent(100);
    messageList->setPadding(0, 12, compact ? 6 : 0, 12);
    welcomeOverlay = messageArea->add<Node>();
    welcomeOverlay->setPositionType(Flex::Absolute);
    welcomeOverlay->setSizePercent(100, 100);
    welcomeOverlay->setFlexDirection(Flex::Column);
    welcomeOverlay->setJustifyContent(Flex::JustifyCenter);
    welcomeOverlay->setAlignItems(Flex::AlignCenter);
    auto* welcome = welcomeOverlay->add<Label>();
    welcome->setText(tr(L"quick.welcome"));
    welcome->setFontSize(24);
    welcome->setTextColor(c.bodyText);
}

// The input card: the text box, then provider and tone pickers, the character counter and the send button.
void WinSettingQuickTranslate::buildInputCard(Node* main, const QuickPalette& c) {
    auto* inputArea = main->add<Node>();
    inputArea->setFlexDirection(Flex::Column);
    inputArea->setWidthPercent(100);
    inputArea->setPaddingTop(8);
    YGNodeStyleSetMinHeight(inputArea->yogaNode, 0);
    auto* card = inputArea->add<Node>();
    card->setFlexDirection(Flex::Column);
    card->setWidthPercent(100);
    card->setBackground(c.softFill);
    card->setBorder(1, c.border);
    card->setCornerRadius(26);
    card->setPadding(10, 8, 8, 8);
    inputBox = card->add<TextBox>();
    inputBox->setPlaceholder(tr(L"quick.placeholder"));
    inputBox->setWidthPercent(100);
    inputBox->setHeight(86);
    inputBox->setBorderWidth(0);
    inputBox->setCornerRadius(10);
    inputBox->setBackground(Color{});
    inputBox->setTextColor(c.bodyText);
    inputBox->setFontSize(13);
    inputBox->setPadding(8, 4, 8, 4);

    auto* toolRow = card->add<Node>();
    toolRow->setFlexDirection(Flex::Row);
    toolRow->setWidthPercent(100);
    toolRow->setAlignItems(Flex::AlignCenter);
    toolRow->setMarginTop(6);
    // Replaces the caption colour set by makePickerButton with the muted one, since these pickers
    // are secondary to the language pickers.
    auto styleTool = [&](Button* picker, Label* caption, float width) {
        caption->setTextColor(c.mutedText);
        picker->setHeight(36);
        picker->setWidth(width);
        picker->setPadding(10, 0, 10, 0);
        picker->setFlexShrink(1);
        picker->setCornerRadius(10);
        picker->setHoverBackground(c.strongFill);
    };
    std::tie(providerPicker, providerCaption) = makePickerButton(toolRow);
    styleTool(providerPicker, providerCaption, 100);
    providerPicker->clickEvent.add([this](Button* b) {
        if (!optionsBox) showProviderBox(b);
    });
    std::tie(tonePicker, toneCaption) = makePickerButton(toolRow);
    styleTool(tonePicker, toneCaption, 88);
    tonePicker->clickEvent.add([this](Button* b) {
        // A hidden tone picker stays in the tree, so its visibility is tested before a box is
        // opened.
        if (!optionsBox && tonePicker->visual->isVisible()) showToneBox(b);
    });
    refreshToneButton();
    toolRow->add<Node>()->setFlexGrow(1);
    counterLabel = toolRow->add<Label>();
    counterLabel->setText(L"0 / 5000");
    counterLabel->setFontSize(11);
    counterLabel->setTextColor(c.faintText);
    counterLabel->setFlexShrink(0);
    counterLabel->setMarginRight(8);
    sendButton = toolRow->add<Node>();
    sendButton->setSize(36, 36);
    sendButton->setFlexShrink(0);
    sendButton->setCornerRadius(999);
    sendButton->setJustifyContent(Flex::JustifyCenter);
    sendButton->setAlignItems(Flex::AlignCenter);
    sendGlyph = glyphLabel(sendButton, 0xE655, 18, c.mutedText);
    // Called only now because the button and its glyph have to exist before their state can be
    // shown.
    refreshSendButton();
    // Connected last, so that no text change reaches onInputChanged before the counter and send
    // button exist.
    inputBox->textChangedEvent.add([this](TextBox*, const std::wstring& text) { onInputChanged(text); });
}

// ---- options box and pickers

void WinSettingQuickTranslate::showOptionsBox(Button* anchor, const std::vector<std::wstring>& items, int selected,
                                              float width, std::function<void(int)> onSelect) {
    // Closes an earlier box first, so optionsBox refers to one popup at most. The item count has
    // to be known before the popup is created, as its height depends on it.
    hideOptionsBox();
    const QuickPalette c = quickPalette();
    const int n = int(items.size());
    optionsBox = std::make_unique<SettingUi::Popup>(window, width, QuickRules::optionsBoxHeight(n));
    SettingUi::Popup* popup = optionsBox.get();
    ScrollerBox* frame = popup->content;
    frame->setBackground(c.raisedSurface);
    frame->setBorder(1, c.border);
    frame->setCornerRadius(10);
    frame->setPaddingAll(4);
    auto token = aliveToken();
    // The rows share a single copy of the callback instead of each holding its own.
    auto select = std::make_shared<std::function<void(int)>>(std::move(onSelect));
    for (int i = 0; i < n; ++i) {
        auto* item = frame->content->add<Button>();
        item->label->setText(items[size_t(i)]);
        item->label->setFontSize(13);
        item->setHeight(30);
        item->setWidthPercent(100);
        item->setFlexDirection(Flex::Row);
        item->setJustifyContent(Flex::JustifyStart);
        item->setAlignItems(Flex::AlignCenter);
        item->setPadding(10, 0, 10, 0);
        item->setCornerRadius(6);
        // The gap goes between rows only: 7 rows take 7 * 30 + 6 * 4 = 234 units, before the
        // padding of the frame.
        if (i + 1 < n) item->setMarginBottom(4);
        item->setTextColor(c.menuText);
        item->setHoverTextColor(c.menuText);
        item->setHoverBackground(c.strongFill);
        item->setBackground(i == selected ? c.strongFill : Color{});
        // The box is closed before the callback runs, so optionsBox is already null if the
        // callback opens another one.
        item->clickEvent.add([this, token, select, i](Button*) {
            if (token.expired()) return;
            hideOptionsBox();
            if (*select) (*select)(i);
        });
    }
    popup->anchor = anchor;
    popup->onDismiss = [this, token] {
        if (!token.expired()) hideOptionsBox();
    };
    popup->open();
}

// Can be called from a click inside the popup itself, so the popup is hidden at once but destroyed
// later. Ownership moves out of optionsBox first, which makes the box count as closed immediately
// and a repeated call harmless.
void WinSettingQuickTranslate::hideOptionsBox() {
    if (!optionsBox) return;
    std::shared_ptr<SettingUi::Popup> held(optionsBox.release());
    // Cleared so that hiding the window cannot call back into hideOptionsBox.
    held->onDismiss = nullptr;
    ShowWindow(held->hwnd, SW_HIDE);
    // The empty queued task holds the last reference, so the popup is deleted when the dispatcher
    // drops the task, after the current handler has returned. If there is no queue or it refuses
    // the task, the popup is released here.
    if (!(AppContext::instance && AppContext::instance->dispatcherQueue &&
          AppContext::instance->dispatcherQueue->TryEnqueue([held] {})))
        held.reset();
}

// Builds the rows of a language picker as pairs of code and caption. Only the source list offers
// automatic detection.
std::vector<std::pair<std::wstring, std::wstring>> WinSettingQuickTranslate::langEntries(bool target) const {
    std::vector<std::wstring> codes;
    for (const LangEntry& e : kLanguages) codes.push_back(e.code);
    if (feature(L"translateProvider", L"youdao") == TranslateProvider::kOffline) {
        std::vector<std::wstring> kept;
        // With the offline provider a language stays if at least one ready pair uses it in the
        // wanted direction. If only zh-CN to en is ready, the source list keeps zh-CN and the
        // target list keeps en. The break prevents a language with several pairs from being added
        // twice.
        for (const std::wstring& code : codes)
            for (const std::wstring& other : codes)
                if (other != code && (target ? isOfflinePairReady(other, code) : isOfflinePairReady(code, other))) {
                    kept.push_back(code);
                    break;
                }
        codes = kept;
    }
    std::vector<std::pair<std::wstring, std::wstring>> entries;
    if (!target) entries.push_back({L"auto", tr(L"setting.fnLangAuto")});
    for (const std::wstring& code : codes) entries.push_back({code, langLabel(code)});
    std::wstring current = target ? (Setting::instance ? Setting::instance->getTranslateTargetLang() : L"en")
                                  : feature(L"translateSourceLang", L"auto");
    // The current language is appended even if the filter removed it, so the picker can still show
    // what is selected.
    if (!current.empty() &&
        std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == current; }))
        entries.push_back({current, langLabel(current)});
    return entries;
}

void WinSettingQuickTranslate::showLangBox(Button* anchor, bool target) {
    auto entries = langEntries(target);
    std::wstring current = target ? (Setting::instance ? Setting::instance->getTranslateTargetLang() : L"en")
                                  : feature(L"translateSourceLang", L"auto");
    // Stays 0 if nothing matches, so the first row is marked in that case.
    int selected = 0;
    std::vector<std::wstring> labels;
    for (size_t i = 0; i < entries.size(); ++i) {
        labels.push_back(entries[i].second);
        if (entries[i].first == current && selected == 0) selected = int(i);
    }
    float width = 150;
    if (compact) {
        float s = window->scale;
        // The anchor's width is in scaled pixels while the popup wants unscaled units: 219 at
        // scale 1.5 gives 146. A missing anchor or a result under 100 falls back to the picker's
        // normal width of 146.
        width = anchor && s > 0 ? anchor->width / s : 0;
        if (width < 100) width = 146;
    }
    // The callback keeps its own copy of the entries, so a row index still means the same language
    // if the available packs change while the box is open.
    showOptionsBox(anchor, labels, selected, width, [this, entries, target](int index) {
        if (index < 0 || index >= int(entries.size())) return;
        pickLanguage(target, entries[size_t(index)].first);
    });
}

// Stores the pick and updates keepChineseTarget, which tells applyAutoTarget to leave a Chinese
// target alone. A source pick may also change the target; a target pick never changes the source.
void WinSettingQuickTranslate::pickLanguage(bool target, const std::wstring& code) {
    if (target) {
        setFeature(L"translateTargetLang", code);
        std::wstring source = feature(L"translateSourceLang", L"auto");
        // Choosing Chinese while the source is Chinese or automatic is taken as deliberate and
        // kept. Any target that is not Chinese clears the flag. With another source, such as ja, a
        // Chinese target leaves the flag as it was.
        if ((QuickRules::isChineseTag(source) || source == L"auto") && QuickRules::isChineseTag(code))
            keepChineseTarget = true;
        else if (!QuickRules::isChineseTag(code))
            keepChineseTarget = false;
        refreshLangLabels();
    } else {
        setFeature(L"translateSourceLang", code);
        applyAutoTarget();
        refreshLangLabels();
    }
}

// For a Chinese or automatic source the target becomes en unless keepChineseTarget is set. Any
// other source leaves the target as it is but clears the flag: after auto with zh-TW, picking ja
// keeps zh-TW, and going back to auto then changes it to en.
void WinSettingQuickTranslate::applyAutoTarget() {
    std::wstring source = feature(L"translateSourceLang", L"auto");
    if (!QuickRules::isChineseTag(source) && source != L"auto") {
        keepChineseTarget = false;
        return;
    }
    if (!keepChineseTarget && feature(L"translateTargetLang", L"en") != L"en") {
        setFeature(L"translateTargetLang", L"en");
        refreshLangLabels();
    }
}

// Both values are read before either is written. Automatic detection cannot be a target, so it
// turns into zh-CN: auto to en becomes en to zh-CN, and swapping again gives zh-CN to en.
void WinSettingQuickTranslate::swapLanguages() {
    std::wstring source = feature(L"translateSourceLang", L"auto");
    std::wstring target = feature(L"translateTargetLang", L"en");
    keepChineseTarget = false;
    setFeature(L"translateSourceLang", target);
    setFeature(L"translateTargetLang", source == L"auto" ? L"zh-CN" : source);
    // Applied after both settings are stored, as it judges the new pair: fr to zh-CN first becomes
    // zh-CN to fr, and the target then changes to en.
    applyAutoTarget();
    refreshLangLabels();
}

void WinSettingQuickTranslate::showProviderBox(Button* anchor) {
    std::vector<std::wstring> items;
    for (size_t i = 0; i < TranslateProvider::kAll.size(); ++i) items.push_back(providerLabel(int(i)));
    // The row index is also the index into kAll, because the rows are added in that order without
    // a filter.
    showOptionsBox(anchor, items, providerIndex(feature(L"translateProvider", L"youdao")), 100, [this](int index) {
        if (index < 0 || index >= int(TranslateProvider::kAll.size())) return;
        setFeature(L"translateProvider", TranslateProvider::kAll[size_t(index)].id);
        refreshProviderLabel();
    });
}

void WinSettingQuickTranslate::showToneBox(Button* anchor) {
    std::vector<std::wstring> items;
    for (const LangEntry& e : kTones) items.push_back(tr(e.key));
    showOptionsBox(anchor, items, toneIndex(feature(L"translateMsTone", L"standard")), 88, [this](int index) {
        if (index < 0 || index >= int(std::size(kTones))) return;
        setFeature(L"translateMsTone", kTones[index].code);
        // refreshToneButton changes the caption but requests no layout, so relayout has to follow.
        refreshToneButton();
        relayout();
    });
}

void WinSettingQuickTranslate::refreshLangLabels() {
    if (sourceCaption) sourceCaption->setText(langLabel(feature(L"translateSourceLang", L"auto")));
    if (targetCaption) targetCaption->setText(langLabel(feature(L"translateTargetLang", L"en")));
    relayout();
}

// A change of provider reaches further than its caption: the tone picker appears or disappears
// with it, and the send button is refreshed too.
void WinSettingQuickTranslate::refreshProviderLabel() {
    if (!providerPicker) return;
    providerCaption->setText(providerLabel(providerIndex(feature(L"translateProvider", L"youdao"))));
    refreshToneButton();
    refreshSendButton();
    relayout();
}

void WinSettingQuickTranslate::refreshToneButton() {
    if (!tonePicker) return;
    // The tone applies to the Microsoft provider only. Hiding the visual does not free its space,
    // so width, margin and padding are set to 0 as well; otherwise a gap would remain in the tool
    // row.
    bool shown = feature(L"translateProvider", L"youdao") == TranslateProvider::kMicrosoft;
    tonePicker->setVisualVisible(shown);
    tonePicker->setWidth(shown ? 88 : 0);
    tonePicker->setMarginLeft(shown ? 8 : 0);
    tonePicker->setPadding(shown ? 10 : 0, 0, shown ? 10 : 0, 0);
    if (shown) toneCaption->setText(tr(kTones[toneIndex(feature(L"translateMsTone", L"standard"))].key));
}

// ---- history panel

void WinSettingQuickTranslate::toggleHistory() {
    historyOpen = !historyOpen;
    if (onHistoryToggled) onHistoryToggled(historyOpen);
    if (historyToggle) historyToggle->label->setText(std::wstring(1, historyOpen ? 0xE650 : 0xE651));
    if (historyOpen) {
        // When opening, the host is told the full extra width before the panel grows, 16 + 200 =
        // 216 or 10 + 180 = 190 in compact mode. When closing, onHistoryTick reports it only after
        // the panel has gone.
        if (onHistoryResize) onHistoryResize(true, historyGap + historyWidth);
        historyPanel->show();
    }
    // A running timer is reused, so a quick second toggle does not start another.
    if (!historyAnimating) {
        window->setTimer(16, kHistoryTimer);
        historyAnimating = true;
    }
}

// Moves the panel one step towards the state in historyOpen, clamps at either end and stops the
// timer there. The panel is hidden only once its width has reached 0.
void WinSettingQuickTranslate::onHistoryTick() {
    if (!historyAnimating) return;
    historyAnimWidth += historyOpen ? kHistoryStep : -kHistoryStep;
    bool closed = false;
    if (historyAnimWidth >= historyWidth) {
        historyAnimWidth = historyWidth;
        KillTimer(window->hwnd, kHistoryTimer + 0x8000);
        historyAnimating = false;
    } else if (historyAnimWidth <= 0) {
        historyAnimWidth = 0;
        KillTimer(window->hwnd, kHistoryTimer + 0x8000);
        historyAnimating = false;
        historyPanel->hide();
        closed = true;
    }
    historyPanel->setWidth(historyAnimWidth);
    // Outside compact mode the gap grows with the panel, so the conversation moves smoothly: at
    // width 100 of 200 it is 16 * 100 / 200 = 8. The margin goes on the side facing the
    // conversation.
    float g = compact ? historyGap : historyGap * historyAnimWidth / historyWidth;
    historyPanel->setMarginRight(historyOnRight ? 0 : g);
    historyPanel->setMarginLeft(historyOnRight ? g : 0);
    // Reported after the width and margins are 0, so a host that shrinks in response does not cut
    // off a panel still in view.
    if (closed && onHistoryResize) onHistoryResize(false, 0);
    relayout();
}

// Has an effect in compact mode only. Widths under 240 are raised to 240, and a change of less
// than half a unit is skipped to spare a layout pass.
void WinSettingQuickTranslate::setSideWidth(float w) {
    if (!compact || !sideColumn) return;
    w = std::max(w, 240.0f);
    if (std::fabs(w - sideWidth) < 0.5f) return;
    sideWidth = w;
    sideColumn->setWidth(w);
    relayout();
}

// ---- pointer handlers

void WinSettingQuickTranslate::onMouseDown(POINT p, bool right) {
    if (right) return;
    float inset = 6 * window->scale;
    if (p.x < left + inset || p.y < top + inset || p.x > left + width - inset || p.y > top + height - inset) return;
    if (captionHost && captionHost->hitTest(p)) return;
    if (!visual->isVisible() || !historyOpen || historyAnimating) return;
    // Presses on the panel and the controls do not close it. The toggle has to be listed because
    // its own click also calls toggleHistory, and the two calls would cancel out. Controls absent
    // in compact mode are null and skipped.
    for (Node* node : std::initializer_list<Node*>{historyPanel, historyToggle, sourcePicker, targetPicker, swapButton,
                                                   providerPicker, tonePicker, sendButton, inputBox})
        if (node && node->hitTest(p)) return;
    toggleHistory();
}

void WinSettingQuickTranslate::onMouseMove(POINT p) {
    // Entries whose bubble or button is gone are removed first, because the loop below
    // dereferences both pointers.
    copyButtons.erase(std::remove_if(copyButtons.begin(), copyButtons.end(),
                                     [](const CopyButtonRef& r) {
                                         return r.bubbleAlive.expired() || r.buttonAlive.expired();
                                     }),
                      copyButtons.end());
    for (const CopyButtonRef& r : copyButtons) {
        // The whole row is tested, not just the bubble, so the copy button stays visible while the
        // pointer moves across the row to reach it.
        Node* row = r.bubble->parent;
        r.button->setVisualVisible(row && row->hitTest(p));
    }
    // These entries carry no alive token, so historyRows has to be updated whenever its row nodes
    // are destroyed.
    for (const HistoryRowRef& r : historyRows) r.deleteButton->setVisualVisible(r.row->hitTest(p));
}
