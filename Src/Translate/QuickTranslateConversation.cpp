// The conversation of the translation page: sending, pending translations, message bubbles, copy buttons, the
// send button, the counter and the welcome text.
#include <algorithm>
#include <thread>

#include "Core/AppContext.h"
#include "Core/ClipboardTransfer.h"
#include "Core/Setting.h"
#include "Nimb/Button.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/ScrollerBox.h"
#include "Nimb/TextBox.h"
#include "Nimb/Theme.h"
#include "Nimb/Util.h"
#include "Translate/QuickTranslatePalette.h"
#include "Translate/ProviderText.h"
#include "Translate/QuickTranslateRules.h"
#include "Translate/TranslateService.h"
#include "Translate/WinSettingQuickTranslate.h"
#include "Nimb/Runtime/DetachedThread.h"

using namespace Nimb;

namespace {

std::wstring currentProvider() {
    return Setting::instance ? Setting::instance->getFeatureString(L"translateProvider", L"youdao") : L"youdao";
}
bool dictMode() { return Setting::instance && Setting::instance->getFeatureBool(L"translateDictMode", false); }

// Queues a task on the application's dispatcher queue; without an application context or a queue
// the task is dropped without running.
void post(std::function<void()> task) {
    if (AppContext::instance && AppContext::instance->dispatcherQueue) AppContext::instance->dispatcherQueue->TryEnqueue(std::move(task));
}

}  // namespace

Label* addSelectableLabel(Node* parent, const std::wstring& text, float fontSize, Color color) {
    if (!parent) return nullptr;
    auto* label = parent->add<Label>();
    label->setText(text);
    label->setFontSize(fontSize);
    label->setTextColor(color);
    label->textNode->setSelectable(true);
    return label;
}

// One translation per provider may be pending; a request to another provider can run beside it.
bool WinSettingQuickTranslate::isProviderBusy(const std::wstring& provider) const {
    return std::any_of(pendingTranslations.begin(), pendingTranslations.end(),
                       [&](const PendingTranslation& p) { return p.provider == provider; });
}

bool WinSettingQuickTranslate::canSend() const {
    return inputBox && !inputBox->text().empty() && !isProviderBusy(currentProvider());
}

void WinSettingQuickTranslate::refreshSendButton() {
    if (!sendButton) return;
    bool can = canSend();
    sendButton->setBackground(can ? Color::opaque(0x0FDC78) : Color::opaque(isDarkTheme ? 0x424242 : 0xDDDDDD));
    if (sendGlyph) sendGlyph->setTextColor(can ? Color::opaque(0xFFFFFF) : quickPalette().mutedText);
}

// A trailing line break is the send signal: "hi\r\n" becomes "hi", the box is emptied and "hi" is
// sent. While the provider is busy the box keeps "hi" without the break and nothing is sent. A
// lone line break sends nothing, since doTranslate finds no text left.
void WinSettingQuickTranslate::onInputChanged(const std::wstring& text) {
    refreshSendButton();
    if (counterLabel) counterLabel->setText(std::to_wstring(text.size()) + L" / 5000");
    if (text.empty() || (text.back() != L'\r' && text.back() != L'\n')) return;
    std::wstring s = text;
    while (!s.empty() && (s.back() == L'\r' || s.back() == L'\n')) s.pop_back();
    if (isProviderBusy(currentProvider())) {
        inputBox->setText(s);
        return;
    }
    inputBox->setText(L"");
    doTranslate(s);
}

// Records the user's turn and an empty assistant turn, shows both bubbles and starts the request.
// The request id ties together the assistant turn, the pending entry and the callback, so
// onTranslated can find where the answer belongs.
void WinSettingQuickTranslate::doTranslate(const std::wstring& text) {
    const std::wstring provider = currentProvider();
    if (isProviderBusy(provider)) return;
    std::wstring t = trim(!text.empty() ? text : inputBox ? inputBox->text() : L"", kSpaceTabNewline);
    if (t.empty()) return;
    if (inputBox && !inputBox->text().empty()) inputBox->setText(L"");
    QuickTranslateSession* session = currentSession();
    if (!session) {
        newSession();
        session = currentSession();
    }
    if (!session) return;
    session->messages.push_back({L"user", t, 0});
    if (session->title.empty()) session->title = QuickRules::sessionTitle(t);
    appendMessage(L"user", t);
    const int id = nextRequestId++;
    // Looked up again after appendMessage, which lays out and renders the window, instead of
    // relying on the earlier pointer.
    session = currentSession();
    session->messages.push_back({L"assistant", L"", id});
    Node* bubble = appendMessage(L"assistant", tr(L"quick.translating"));
    // Entered before the request starts, so the answer finds its entry and a second send to this
    // provider is refused.
    pendingTranslations.push_back({id, provider, bubble});
    refreshSendButton();
    saveSessions();
    refreshHistoryList();

    TranslateRequest request;
    request.text = t;
    if (Setting::instance) {
        request.source = Setting::instance->getTranslateSourceLang();
        request.target = Setting::instance->getTranslateTargetLang();
        if (provider == TranslateProvider::kMicrosoft) request.tone = Setting::instance->getTranslateMsTone();
    } else {
        request.source = L"auto";
        request.target = L"en";
    }
    request.provider = provider;
    // The callback may outlive the page, so it carries a weak token. The test is made inside the
    // posted task, just before the page is used; the result is copied because the reference need
    // not last until then.
    std::weak_ptr<bool> token = aliveToken();
    TranslateService::translate({t}, request, [this, token, id](const TranslateResult& result) {
        TranslateResult copy = result;
        post([this, token, id, copy] {
            if (!token.expired()) onTranslated(id, copy);
        });
    });
}

// Fills the placeholder of request id with the translation or the worded error. An id that is no
// longer pending is ignored.
void WinSettingQuickTranslate::onTranslated(int id, const TranslateResult& result) {
    auto it = std::find_if(pendingTranslations.begin(), pendingTranslations.end(),
                           [&](const PendingTranslation& p) { return p.requestId == id; });
    if (it == pendingTranslations.end()) return;
    Node* bubble = it->bubble;
    // Erased before the button is refreshed, since canSend counts this entry as busy; bubble was
    // copied out first because erasing invalidates the iterator.
    pendingTranslations.erase(it);
    refreshSendButton();
    if (QuickTranslateSession* session = currentSession()) {
        auto turn = std::find_if(session->messages.begin(), session->messages.end(), [&](const auto& m) {
            return m.role == L"assistant" && m.requestId == id;
        });
        if (turn != session->messages.end()) {
            std::wstring content = result.ok ? result.text : translateErrorForPerson(result.error);
            turn->content = content;
            Node* item = nullptr;
            if (bubble) {
                item = bubble->parent ? bubble->parent->parent : nullptr;
                if (dictCard && item && dictCard->parent == item) resetDictState();
                // The bubble is the row's first child; whatever follows it, such as an earlier
                // copy button, is removed so that only one is left once the new one is added.
                if (Node* row = bubble->parent)
                    while (row->children.size() > 1) row->removeChild(row->children.back().get());
                bubble->clearChildren();
                dropSpansOf(item);
                if (dictMode() && item)
                    buildResultContent(bubble, item, content);
                else
                    addSelectableLabel(bubble, wrapText(content, bubbleMaxWidth), 13, quickPalette().bodyText);
                appendCopyButton(bubble, content);
                scrollToBottom();
            }
        }
    }
    scrollToBottom();
    saveSessions();
    refreshHistoryList();
}

// Builds item, row and bubble, nested in that order, and returns the bubble so that the caller can
// fill it later. User turns sit at the right end, others at the left.
Node* WinSettingQuickTranslate::appendMessage(const std::wstring& role, const std::wstring& text) {
    const QuickPalette c = quickPalette();
    const bool user = role == L"user";
    auto* item = messageList->add<Node>();
    item->setWidthPercent(100);
    item->setFlexDirection(Flex::Column);
    item->setMarginBottom(8);
    auto* row = item->add<Node>();
    row->setWidthPercent(100);
    row->setFlexDirection(Flex::Row);
    row->setJustifyContent(user ? Flex::JustifyEnd : Flex::JustifyStart);
    if (!user) row->setAlignItems(Flex::AlignEnd);
    auto* bubble = row->add<Node>();
    bubble->setFlexDirection(Flex::Column);
    bubble->setAlignItems(Flex::AlignStart);
    bubble->setPadding(8, 10, 8, 10);
    bubble->setCornerRadius(10);
    bubble->setBackground(user ? c.userBubble : c.softFill);
    if (user || !dictMode())
        addSelectableLabel(bubble, wrapText(text, bubbleMaxWidth), 13, user ? c.userText : c.bodyText);
    else
        buildResultContent(bubble, item, text);
    // The waiting text gets no copy button; onTranslated adds one with the answer.
    if (!user && text != tr(L"quick.translating")) appendCopyButton(bubble, text);
    scrollToBottom();
    refreshWelcome();
    return bubble;
}

// The button becomes a sibling of the bubble in its row, so clearing the bubble's children leaves
// it in place. The text is captured by value: the button copies what it was made with.
void WinSettingQuickTranslate::appendCopyButton(Node* bubble, const std::wstring& text) {
    if (!bubble || text.empty() || !bubble->parent) return;
    const QuickPalette c = quickPalette();
    auto* button = bubble->parent->add<Button>();
    button->label->setText(std::wstring(1, wchar_t(0xE647)));
    button->label->setFontFamily(kIconFont);
    button->label->setFontSize(15);
    button->setSize(28, 28);
    button->setMarginLeft(8);
    button->setMarginBottom(2);
    button->setFlexShrink(0);
    button->setCornerRadius(8);
    button->setBackground(c.surface);
    button->setBorder(1, c.border);
    button->setTextColor(c.mutedText);
    button->setHoverBackground(c.softFill);
    button->setHoverTextColor(c.bodyText);
    button->setVisualVisible(false);
    // The tokens go along with the raw pointers so that a reader of copyButtons can tell whether
    // either node is gone.
    copyButtons.push_back({bubble, button, bubble->aliveToken(), button->aliveToken()});
    std::weak_ptr<bool> pageToken = aliveToken(), buttonToken = button->aliveToken();
    button->clickEvent.add([this, pageToken, buttonToken, button, text](Button*) {
        if (pageToken.expired() || buttonToken.expired()) return;
        Nimb::setClipboardText(text);
        if (Setting::instance) lastClipboardSequence = GetClipboardSequenceNumber();
        button->label->setText(std::wstring(1, wchar_t(0xE648)));
        button->setTextColor(Color::opaque(0x34C759));
        button->setHoverTextColor(Color::opaque(0x34C759));
        // The wait runs on its own thread so the click returns at once, and the reset is posted
        // back. Both tokens are tested again there, because the page or the button may have gone
        // during the 1.2 seconds.
        Rt::runDetached([this, pageToken, buttonToken, button] {
            Sleep(1200);
            if (pageToken.expired()) return;
            post([this, pageToken, buttonToken, button] {
                if (pageToken.expired() || buttonToken.expired()) return;
                const QuickPalette c = quickPalette();
                button->label->setText(std::wstring(1, wchar_t(0xE647)));
                button->setTextColor(c.mutedText);
                button->setHoverTextColor(c.bodyText);
            });
        });
    });
}

// Puts the line breaks DirectWrite would choose into the text itself. The text comes back
// unchanged when it fits on one line or when the layout fails.
std::wstring WinSettingQuickTranslate::wrapText(const std::wstring& text, float maxWidth) const {
    if (text.empty()) return text;
    const float s = window->scale;
    ComPtr<IDWriteTextLayout> layout;
    // The 13 matches the font size the callers give the label; a different one would break the
    // lines at other places.
    layout = Nimb::createTextLayout(text, 13 * s, maxWidth * s, 1e6f);
    if (!layout) return text;
    UINT32 count = 0;
    // With no buffer this call only reports the line count, so its failure code is expected and
    // not tested.
    layout->GetLineMetrics(nullptr, 0, &count);
    if (count < 2) return text;
    std::vector<DWRITE_LINE_METRICS> lines(count);
    if (FAILED(layout->GetLineMetrics(lines.data(), count, &count))) return text;
    std::wstring out;
    size_t at = 0;
    for (UINT32 i = 0; i < count; ++i) {
        if (i > 0) out += L'\n';
        size_t length = std::min<size_t>(lines[i].length, text.size() - at);
        std::wstring line = text.substr(at, length);
        // A soft-wrapped line loses the spaces it wrapped at: Windows lets them hang invisibly, Wine's DirectWrite
        // counts them and would wrap the bubble's label once more.
        if (lines[i].newlineLength == 0 && i + 1 < count)
            while (!line.empty() && line.back() == L' ') line.pop_back();
        out += line;
        // Advances by the untrimmed length: for "hello world" broken after the space, the line is
        // cut to "hello" but the next one starts at index 6, at "world".
        at += length;
    }
    if (at < text.size()) out += text.substr(at);
    return out;
}

// Layout and rendering come first so that the heights below can include the newest content. With
// 900 of content and 600 of view it scrolls to 300; shorter content gives 0 instead of a negative
// offset.
void WinSettingQuickTranslate::scrollToBottom() {
    window->requestLayout();
    if (window->hwnd) {
        InvalidateRect(window->hwnd, nullptr, FALSE);
        window->render();
    }
    if (messageScroller)
        messageScroller->scrollTo(std::max(0.0f, messageScroller->contentHeight() - messageScroller->viewHeight()));
}

void WinSettingQuickTranslate::refreshWelcome() {
    if (!welcomeOverlay) return;
    QuickTranslateSession* session = currentSession();
    if (session && !session->messages.empty())
        welcomeOverlay->hide();
    else
        welcomeOverlay->show();
}
