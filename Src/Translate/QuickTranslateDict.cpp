// The dictionary view of replies: replies laid out as clickable words, and the card of a clicked word.
#include <algorithm>

#include "Nimb/GraphicsDevice.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Translate/DictLookup.h"
#include "Translate/QuickTranslatePalette.h"
#include "Translate/QuickTranslateRules.h"
#include "Translate/WinSettingQuickTranslate.h"

using namespace Nimb;

// The 1e6 layout box prevents wrapping, so the result is the width of a single line in scaled
// pixels. Empty text and a failed layout both measure 0.
float WinSettingQuickTranslate::measureTextWidth(const std::wstring& text) const {
    if (text.empty()) return 0;
    ComPtr<IDWriteTextLayout> layout;
    layout = Nimb::createTextLayout(text, 13 * window->scale, 1e6f, 1e6f);
    DWRITE_TEXT_METRICS m{};
    if (!layout || FAILED(layout->GetMetrics(&m))) return 0;
    return m.width;
}

// Records the word spans in resultSpans, which onWordClicked later searches by label. Span offsets
// count characters of laid, not of text, so the label has to show laid unchanged.
void WinSettingQuickTranslate::buildResultContent(Node* bubble, Node* item, const std::wstring& text) {
    if (!bubble) return;
    const float s = window->scale;
    // Scaled to match measureTextWidth: a bubble limit of 340 at scale 1.5 gives (340 - 16) * 1.5
    // = 486.
    const float maxWidth = (bubbleMaxWidth - 16) * s;
    // DirectWrite leaves trailing blanks out of the width, so a lone space cannot be measured
    // directly; the difference between the two strings gives the gap. The floor of 1 also covers
    // failed measurements, which return 0.
    const float spaceWidth = std::max(1.0f, measureTextWidth(L"a a") - measureTextWidth(L"aa"));
    std::wstring laid;
    std::vector<WordSpan> spans;
    QuickRules::layoutWords(QuickRules::tokenize(text), [this](const std::wstring& t) { return measureTextWidth(t); },
                            maxWidth, spaceWidth, laid, spans);
    if (laid.empty()) return;
    Label* label = addSelectableLabel(bubble, laid, 13, quickPalette().bodyText);
    label->textNode->handCursor = true;
    resultSpans.push_back({item, label, std::move(spans)});
    // A null item gets an empty weak pointer, which counts as expired, so clicks on its label do
    // nothing.
    std::weak_ptr<bool> token = aliveToken(), itemToken = item ? item->aliveToken() : std::weak_ptr<bool>(),
                        labelToken = label->aliveToken();
    label->clickEvent.add([this, token, itemToken, labelToken, item, label](Label*, int index) {
        if (token.expired() || itemToken.expired() || labelToken.expired()) return;
        onWordClicked(item, label, index);
    });
}

void WinSettingQuickTranslate::onWordClicked(Node* item, Label* label, int index) {
    for (const ResultLabelSpans& record : resultSpans) {
        if (record.label != label) continue;
        for (const WordSpan& span : record.spans)
            if (span.start <= index && index < span.end) {
                // The copy keeps the word valid through the call even if resultSpans changes,
                // because the callee takes it by reference.
                WordSpan hit = span;
                onDictWordClicked(item, label, hit.start, hit.end, hit.word, hit.wordIndex);
                return;
            }
        return;
    }
}

// Out-of-range or inverted offsets end up as an empty range: with 10 characters, 12 to 15 becomes
// 10 to 10.
void WinSettingQuickTranslate::highlightWordRange(Label* label, int start, int end, bool active) {
    if (!label) return;
    int length = int(label->textNode->text().size());
    start = std::clamp(start, 0, length);
    end = std::clamp(end, 0, length);
    Color color = active ? Color::opaque(0x34C759) : quickPalette().bodyText;
    label->textNode->setRangeColor(start, start < end ? end : start, color);
}

// Only forgets the card; the node and the word's highlight stay, so a caller that keeps the item
// on screen must undo both first.
void WinSettingQuickTranslate::resetDictState() {
    dictCard = nullptr;
    dictLabel = nullptr;
    dictStart = dictEnd = 0;
    dictWord.clear();
    dictWordIndex = -1;
}

void WinSettingQuickTranslate::dropSpansOf(Node* item) {
    resultSpans.erase(std::remove_if(resultSpans.begin(), resultSpans.end(),
                                     [&](const ResultLabelSpans& r) { return r.item == item; }),
                      resultSpans.end());
}

// At most one card is tracked. A second click on its word closes it, and a click on another word
// moves it. The word index tells apart two occurrences of the same word in a reply.
void WinSettingQuickTranslate::onDictWordClicked(Node* item, Label* label, int start, int end,
                                                 const std::wstring& word, int wordIndex) {
    if (dictCard && dictCard->parent == item && dictWordIndex == wordIndex && dictLabel == label &&
        dictWord == word) {
        item->removeChild(dictCard);
        highlightWordRange(label, start, end, false);
        resetDictState();
        relayout();
        return;
    }
    if (dictCard && dictCard->parent) dictCard->parent->removeChild(dictCard);
    if (dictLabel) highlightWordRange(dictLabel, dictStart, dictEnd, false);
    const QuickPalette c = quickPalette();
    auto* card = item->add<Node>();
    card->setFlexDirection(Flex::Column);
    card->setAlignItems(Flex::AlignStart);
    card->setWidthPercent(100);
    card->setMarginTop(4);
    card->setPaddingAll(10);
    card->setBackground(c.raisedSurface);
    card->setBorder(1, c.border);
    card->setCornerRadius(10);
    // These fields are set before the lookup starts, because showDictEntry accepts a result only
    // if it matches them.
    dictCard = card;
    dictLabel = label;
    dictStart = start;
    dictEnd = end;
    dictWordIndex = wordIndex;
    dictWord = word;
    highlightWordRange(label, start, end, true);
    addSelectableLabel(card, tr(L"setting.dictLoading"), 12, c.mutedText);
    scrollToBottom();
    std::weak_ptr<bool> token = aliveToken();
    DictLookup::lookup(word, [this, token, item, label, word, wordIndex](const DictEntry& entry) {
        if (!token.expired()) showDictEntry(item, label, word, wordIndex, entry);
    });
}

void WinSettingQuickTranslate::showDictEntry(Node* item, Label* label, const std::wstring& word, int wordIndex,
                                             const DictEntry& entry) {
    // Drops a result that arrives after the card was closed or moved to another word. The item and
    // label are only compared here, not dereferenced.
    if (!dictCard || dictCard->parent != item || dictLabel != label || dictWordIndex != wordIndex ||
        dictWord != word)
        return;
    const QuickPalette c = quickPalette();
    dictCard->clearChildren();
    auto line = [&](const std::wstring& text, float size, Color color, float marginTop) {
        Label* l = addSelectableLabel(dictCard, text, size, color);
        if (marginTop > 0) l->setMarginTop(marginTop);
    };
    if (entry.found) {
        line(QuickRules::dictHeadline(entry), 13, c.bodyText, 0);
        if (!entry.translation.empty()) line(entry.translation, 12, c.bodyText, 2);
        for (const auto& [pos, meaning] : entry.senses)
            line(pos.empty() ? meaning : pos + L" " + meaning, 12, c.bodyText, 1.5f);
        if (!entry.forms.empty()) {
            std::wstring forms;
            // Name and value pairs are joined on one line by a full-width semicolon, with none
            // before the first pair.
            for (size_t i = 0; i < entry.forms.size(); ++i) {
                if (i > 0) forms += L"\xFF1B";
                forms += entry.forms[i].first + L" " + entry.forms[i].second;
            }
            line(forms, 11, c.mutedText, 2);
        }
        for (const auto& [phrase, meaning] : entry.phrases)
            line(meaning.empty() ? phrase : phrase + L"    " + meaning, 11, c.mutedText, 1.5f);
    } else {
        line(entry.error.empty() ? tr(L"setting.dictNotFound") : entry.error, 12, c.mutedText, 0);
    }
    scrollToBottom();
}
