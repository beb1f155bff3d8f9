// The translation page in a real window: sending, the pending state, replies, copying, sessions in config.json,
// the language rules, the history panel and the dictionary card.
#include <algorithm>
#include <chrono>

#include "Core/ClipboardTransfer.h"
#include "Nimb/Button.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/Runtime/Json.h"
#include "Nimb/Util.h"
#include "QuickPageFixture.h"
#include "Translate/DictLookup.h"
#include "Translate/QuickTranslateRules.h"

using namespace std::chrono_literals;

namespace {

Nimb::Node* rowOf(Nimb::Node* bubble) { return bubble ? bubble->parent : nullptr; }

}  // namespace

TEST_F(QuickPageTest, EnterSendsAndTheReplyReplacesThePlaceholder) {
    WinSettingQuickTranslate* page = open(false);
    // The trailing line feed plays the part of Enter: the page sends the text before it and
    // empties the box, which takes the counter back to 0.
    page->inputBox->setText(L"hello\n");
    EXPECT_EQ(page->inputBox->text(), L"");
    EXPECT_EQ(text(page->counterLabel), L"0 / 5000");
    ASSERT_EQ(page->messageList->children.size(), 2u);
    Nimb::Node* user = bubbleAt(0);
    // Kept across the wait below, because the reply is written into this same bubble and its row
    // only gains a child.
    Nimb::Node* reply = bubbleAt(1);
    EXPECT_EQ(text(bubbleLabel(user)), L"hello");
    EXPECT_EQ(text(bubbleLabel(reply)), L"Translating\x2026");
    EXPECT_EQ(rowOf(reply)->children.size(), 1u) << "the placeholder has no copy button";
    // Node positions are current only after a layout pass, so this has to come before the edges
    // are compared.
    layOut();
    const Nimb::Node* list = page->messageList;
    EXPECT_NEAR(user->left + user->width, list->left + list->width, 2) << "user bubble right-aligned";
    EXPECT_NEAR(reply->left, list->left, 2) << "reply bubble left-aligned";

    // The provider is busy: a new text cannot be sent and the button stays grey.
    page->inputBox->setText(L"more");
    EXPECT_FALSE(page->canSend());
    EXPECT_EQ(page->sendButton->background, Nimb::Color::opaque(0xDDDDDD));
    page->inputBox->setText(L"more\n");
    EXPECT_EQ(page->inputBox->text(), L"more") << "Enter while busy keeps the text without its line break";
    EXPECT_EQ(page->messageList->children.size(), 2u);

    // Up to here the server has held the answer back, which is what kept the page busy. An empty
    // pendingTranslations then marks the reply as handled, so the checks after the wait need no
    // further pumping.
    SetEvent(release);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return page->pendingTranslations.empty(); }, 30s));
    EXPECT_EQ(text(bubbleLabel(reply)), L"\x4F60\x597D");
    EXPECT_EQ(rowOf(reply)->children.size(), 2u) << "the reply gets its copy button";
    EXPECT_TRUE(page->canSend());
    EXPECT_EQ(page->sendButton->background, Nimb::Color::opaque(0x0FDC78));

    // Reads the stored setting, not the page's own list, so it also shows that the session has
    // been saved by the time the pending list is empty.
    Rt::JsonObject doc = Rt::JsonObject::Parse(storedHistory());
    Rt::JsonArray sessions = doc.GetNamedArray(L"sessions");
    ASSERT_EQ(sessions.Size(), 1u);
    Rt::JsonObject session = sessions.GetObjectAt(0);
    EXPECT_EQ(session.GetNamedString(L"title"), L"hello");
    Rt::JsonArray turns = session.GetNamedArray(L"messages");
    ASSERT_EQ(turns.Size(), 2u);
    EXPECT_EQ(turns.GetObjectAt(0).GetNamedString(L"role"), L"user");
    EXPECT_EQ(turns.GetObjectAt(1).GetNamedString(L"content"), L"\x4F60\x597D");
}

TEST_F(QuickPageTest, FailedReplyWithoutErrorReadsTranslationFailedAndALateReplyIsIgnored) {
    WinSettingQuickTranslate* page = open(true, 600, 560);
    page->doTranslate(L"hello");
    ASSERT_EQ(page->pendingTranslations.size(), 1u);
    // Has to be read while the request is pending, since the entry goes away once a result for
    // this id is accepted.
    const int id = page->pendingTranslations[0].requestId;
    TranslateResult failed;  // ok false, empty error
    // Hands the page a failure while the server still holds the real answer. This ends the
    // request, so the answer released further down finds no pending entry with its id.
    page->onTranslated(id, failed);
    EXPECT_EQ(text(bubbleLabel(bubbleAt(1))), L"Translation failed");
    // The failure text is kept as the content of the reply message too, not just drawn in the
    // bubble.
    EXPECT_EQ(page->currentSession()->messages[1].content, L"Translation failed");
    SetEvent(release);
    settle(1500);  // the real answer arrives for a request that is no longer pending
    EXPECT_EQ(text(bubbleLabel(bubbleAt(1))), L"Translation failed");
}

TEST_F(QuickPageTest, LongPasteEndingInALineBreakIsCountedAndSentAndTitlesItsSession) {
    WinSettingQuickTranslate* page = open(false);
    std::wstring paste(6000, L'a');
    // Puts spaces at 0, 30, 60 and so on up to 5970. The one at 0 is what trimming removes,
    // leaving 5999 characters that start with the b set on the next line.
    for (size_t i = 0; i < paste.size(); i += 30) paste[i] = L' ';
    paste[1] = L'b';
    // 6000 characters plus the x make 6001. Without a line break at the end nothing is sent, so
    // the counter can be read past its nominal 5000.
    page->inputBox->setText(paste + L"x");
    EXPECT_EQ(text(page->counterLabel), L"6001 / 5000");
    EXPECT_TRUE(page->pendingTranslations.empty());
    page->inputBox->setText(paste + L"\n");
    ASSERT_EQ(page->pendingTranslations.size(), 1u) << "there is no limit at 5000";
    EXPECT_EQ(page->inputBox->text(), L"");
    // Trimming comes before the cut: the title is the b and 23 times a, from indexes 1 to 24 of
    // the paste. Cutting first would leave the leading space in and give 23 characters.
    EXPECT_EQ(page->currentSession()->title, Nimb::trim(paste, Nimb::kSpaceTabNewline).substr(0, 24));
    EXPECT_EQ(page->currentSession()->messages[0].content, Nimb::trim(paste, Nimb::kSpaceTabNewline));
    SetEvent(release);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return page->pendingTranslations.empty(); }, 30s));
}

TEST_F(QuickPageTest, CopyPutsTheUnwrappedReplyOnTheClipboardAndShowsACheckForAWhile) {
    std::string reply;
    // 40 times five characters plus "end" gives 203, enough for the bubble to wrap the text.
    for (int i = 0; i < 40; ++i) reply += "word ";
    reply += "end";
    answer = "{\"translation\":[\"" + reply + "\"]}";
    WinSettingQuickTranslate* page = open(false);
    page->doTranslate(L"hello");
    SetEvent(release);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return page->pendingTranslations.empty(); }, 30s));
    Nimb::Node* row = rowOf(bubbleAt(1));
    ASSERT_EQ(row->children.size(), 2u);
    auto* copy = dynamic_cast<Nimb::Button*>(row->children[1].get());
    ASSERT_TRUE(copy);
    // The bubble shows the reply wrapped, each of its lines drawn as one line.
    Nimb::Label* label = bubbleLabel(bubbleAt(1));
    const std::wstring shown = text(label);
    // Wrapping puts line feeds into the label's text, so the number of lines is the line feeds
    // plus one.
    const size_t lines = std::count(shown.begin(), shown.end(), L'\n') + 1;
    EXPECT_GE(lines, 2u);
    layOut();
    UINT32 drawn = 0;
    // With no buffer the call only reports how many lines there are, through its last argument;
    // its error result for the missing buffer is expected. A count above lines would mean that
    // DirectWrite had broken one of the page's lines again.
    label->textNode->layout->GetLineMetrics(nullptr, 0, &drawn);
    EXPECT_EQ(drawn, lines) << Nimb::toUtf8(shown);
    // Cleared so that the comparison after the click holds only if the copy itself records the new
    // sequence number.
    lastClipboardSequence = 0;
    // Taken before the click, so the time measured at the end is never shorter than the time the
    // changed icon was shown.
    auto clicked = std::chrono::steady_clock::now();
    copy->clickEvent.invoke(copy);
    EXPECT_EQ(Nimb::getClipboardText(), Nimb::fromUtf8(reply));
    EXPECT_EQ(lastClipboardSequence, GetClipboardSequenceNumber()) << "the clipboard history skips the copy";
    EXPECT_EQ(copy->text(), std::wstring(1, wchar_t(0xE648)));
    EXPECT_EQ(copy->textColor, Nimb::Color::opaque(0x34C759));
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return copy->text() == std::wstring(1, wchar_t(0xE647)); }, 30s));
    // The pump only sets an upper limit; this is the lower one, which fails if the icon changes
    // back too early.
    EXPECT_GE(std::chrono::steady_clock::now() - clicked, 1150ms);
}

TEST_F(QuickPageTest, TargetRuleAndSwapTable) {
    // Both settings are written before open, because the rule is applied while the page is being
    // created: an automatic source with the target ja becomes the target en.
    setting->setFeatureString(L"translateSourceLang", L"auto");
    setting->setFeatureString(L"translateTargetLang", L"ja");
    WinSettingQuickTranslate* page = open(false);
    EXPECT_EQ(setting->getFeatureString(L"translateTargetLang", L""), L"en") << "a new page applies the rule";
    struct Case {
        const wchar_t *source, *target, *newSource, *newTarget;
    };
    // With a fixed source the two languages trade places. With auto there is nothing to hand over,
    // so the old target becomes the source and the new target is the other one of English and
    // Simplified Chinese: auto/en gives en/zh-CN.
    for (const Case& c : {Case{L"auto", L"en", L"en", L"zh-CN"}, Case{L"auto", L"zh-CN", L"zh-CN", L"en"},
                          Case{L"en", L"zh-CN", L"zh-CN", L"en"}}) {
        setting->setFeatureString(L"translateSourceLang", c.source);
        setting->setFeatureString(L"translateTargetLang", c.target);
        page->swapLanguages();
        EXPECT_EQ(setting->getFeatureString(L"translateSourceLang", L""), c.newSource) << c.source << L"/" << c.target;
        EXPECT_EQ(setting->getFeatureString(L"translateTargetLang", L""), c.newTarget) << c.source << L"/" << c.target;
    }
    // The captions follow the last case, en/zh-CN, which the swap turned into zh-CN/en.
    EXPECT_EQ(text(page->sourceCaption), L"Simplified Chinese");
    EXPECT_EQ(text(page->targetCaption), L"English");
    // A Chinese target picked under an auto source survives the next source pick.
    page->pickLanguage(false, L"auto");
    // The first argument picks the side: true sets the target, false the source.
    page->pickLanguage(true, L"zh-TW");
    page->pickLanguage(false, L"zh-CN");
    EXPECT_EQ(setting->getFeatureString(L"translateTargetLang", L""), L"zh-TW");
}

TEST_F(QuickPageTest, ProviderPickerOpensItsListAndAPickShowsTheTonePicker) {
    WinSettingQuickTranslate* page = open(false);
    EXPECT_FALSE(page->tonePicker->visual->isVisible());
    // Sends a press and a release at the centre of the node, in client coordinates of the window
    // that holds it, so that window must be laid out first. SendMessageW returns after the
    // handlers have run, so results can be checked at once.
    auto clickAt = [](Nimb::Node* node) {
        LPARAM at = MAKELPARAM(int(node->left + node->width / 2), int(node->top + node->height / 2));
        SendMessageW(node->window->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(node->window->hwnd, WM_LBUTTONUP, 0, at);
    };
    clickAt(page->providerPicker);
    ASSERT_TRUE(page->optionsBox);
    // Valid only until an item is picked: the pick empties optionsBox, so list and items must not
    // be used after that click.
    SettingUi::Popup* list = page->optionsBox.get();
    // The heights here fit 30 for each item, 4 between items and 8 around them: 6 * 30 + 5 * 4 + 8
    // = 208, and 3 * 30 + 2 * 4 + 8 = 106 for the tones.
    EXPECT_FLOAT_EQ(list->dipHeight, 208);  // six items
    // The list is a window of its own, which layOut does not cover; its items need positions
    // before one can be clicked.
    RedrawWindow(list->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !list->layoutDirty; }));
    Nimb::Node* items = list->content->content;
    ASSERT_EQ(items->children.size(), 6u);
    clickAt(items->children[3].get());  // Microsoft Translate
    EXPECT_FALSE(page->optionsBox);
    EXPECT_EQ(setting->getFeatureString(L"translateProvider", L""), L"microsoft");
    EXPECT_EQ(text(page->providerCaption), L"Microsoft Translate");
    layOut();
    EXPECT_TRUE(page->tonePicker->visual->isVisible());
    // Node widths are in pixels, so the 88 is multiplied by the window's scale, while dipHeight
    // above is compared unscaled.
    EXPECT_NEAR(page->tonePicker->width, 88 * window->scale, 1);

    page->showToneBox(page->tonePicker);
    EXPECT_FLOAT_EQ(page->optionsBox->dipHeight, 106);  // three items
    page->hideOptionsBox();
    setting->setFeatureString(L"translateProvider", L"google");
    // The setting was changed directly and not through a pick, so the page has to be told to read
    // it again.
    page->refreshProviderLabel();
    layOut();
    EXPECT_FALSE(page->tonePicker->visual->isVisible());
    EXPECT_NEAR(page->tonePicker->width, 0, 0.5) << "a hidden tone picker gives its room back";
}

TEST_F(QuickPageTest, HistoryPanelOpensInSevenTicksCompactAndEightInPageMode) {
    for (bool compact : {true, false}) {
        WinSettingQuickTranslate* page = open(compact, 700, 560);
        page->toggleHistory();
        // The system timer's id is the event's id plus 0x8000. Left running, it could add ticks
        // whenever messages are pumped and spoil the count.
        KillTimer(window->hwnd, 16721 + 0x8000);  // the ticks are counted by hand
        int ticks = 0;
        // The limit of 50 makes an animation that never ends fail the count below instead of
        // hanging the test.
        while (page->historyAnimating && ticks < 50) {
            window->timerEvent.invoke(16721);
            ++ticks;
        }
        EXPECT_EQ(ticks, compact ? 7 : 8) << (compact ? "compact" : "page");
        EXPECT_FLOAT_EQ(page->historyAnimWidth, compact ? 180 : 200);
        if (compact) {
            // 100 is below the least width of the compact page, so it is raised to 240.
            page->setSideWidth(100);
            EXPECT_FLOAT_EQ(page->sideWidth, 240);
        }
        // Destroys this window before the next open; assigning there would construct the new one
        // while the old one still exists.
        window.reset();
    }
}

TEST_F(QuickPageTest, StoredSessionsNewestFirstAndNewSessionReusesTheEmptyOne) {
    // Stored before open because the page loads its sessions on creation. The order comes from ts:
    // 2000 goes before 1000 although it is second in the array. The third entry has an empty id
    // and is left out, so two rows remain.
    setting->setToolPinString(
        L"quickTranslate", L"history",
        LR"({"sessions":[{"id":"AAAAAAAAAAAAAAAA","title":"older","ts":1000,"messages":[{"role":"user","content":"a"}]},)"
        LR"({"id":"BBBBBBBBBBBBBBBB","title":"twelve chars","ts":2000,"messages":[{"role":"user","content":"b"}]},)"
        LR"({"id":"","title":"dropped","ts":3000}]})");
    WinSettingQuickTranslate* page = open(false);
    EXPECT_EQ(page->currentSessionId, L"BBBBBBBBBBBBBBBB");
    ASSERT_EQ(page->historyRows.size(), 2u);
    EXPECT_EQ(page->historyRows[0].id, L"BBBBBBBBBBBBBBBB");
    auto* entry = dynamic_cast<Nimb::Button*>(page->historyRows[0].row->children[0].get());
    // The title has 12 characters; the list shows the first nine and an ellipsis.
    EXPECT_NE(entry->text().find(L"twelve ch\x2026"), std::wstring::npos) << entry->text();

    page->newSession();
    // The session made by the first call still has no messages, so the second call stays on it:
    // two loaded sessions plus one make three.
    page->newSession();
    EXPECT_EQ(page->sessions.size(), 3u) << "one empty session, reused";
    const std::wstring fresh = page->currentSessionId;
    EXPECT_EQ(fresh.size(), 16u);

    // While a translation is pending, session actions do nothing.
    page->doTranslate(L"hello");
    ASSERT_FALSE(page->pendingTranslations.empty());
    page->clickSession(L"AAAAAAAAAAAAAAAA");
    page->deleteSession(fresh);
    page->clearSessions();
    page->newSession();
    EXPECT_EQ(page->currentSessionId, fresh);
    EXPECT_EQ(page->sessions.size(), 3u);
    SetEvent(release);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return page->pendingTranslations.empty(); }, 30s));
    // The same click that was ignored above now switches, which shows that the pending request
    // alone had blocked it.
    page->clickSession(L"AAAAAAAAAAAAAAAA");
    EXPECT_EQ(page->currentSessionId, L"AAAAAAAAAAAAAAAA");
}

TEST_F(QuickPageTest, DictionaryModeLaysRepliesOutAsWordsAndTheCardShowsTheEntry) {
    // Set before the page is opened and before the reply comes in, as the reply is split into
    // words when it is laid out.
    setting->setFeatureBool(L"translateDictMode", true);
    answer = "{\"translation\":[\"Hello, world!\"]}";
    WinSettingQuickTranslate* page = open(false);
    page->doTranslate(L"x");
    SetEvent(release);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return page->pendingTranslations.empty(); }, 30s));
    ASSERT_EQ(page->resultSpans.size(), 1u);
    const auto& record = page->resultSpans[0];
    // In "Hello, world!" the word Hello covers 0 to 5 and world 7 to 12, the end not included.
    // Index 5 is therefore the comma, which is in no span, and index 8 is the o of world.
    ASSERT_EQ(record.spans.size(), 2u);
    EXPECT_EQ(record.spans[1].word, L"world");
    // A click on the comma leaves things as they are; a click on world opens the card.
    page->onWordClicked(record.item, record.label, 5);
    EXPECT_FALSE(page->dictCard);
    page->onWordClicked(record.item, record.label, 8);
    ASSERT_TRUE(page->dictCard);
    EXPECT_EQ(page->dictWord, L"world");
    EXPECT_EQ(record.label->textNode->rangeColor, Nimb::Color::opaque(0x34C759));
    // Filled by hand and passed straight to showDictEntry, so the text of the card does not depend
    // on a dictionary service.
    DictEntry entry;
    entry.found = true;
    entry.word = L"world";
    entry.usPhone = L"w\x025Dld";
    entry.ukPhone = L"w\x025C\x02D0ld";
    entry.forms = {{L"pl.", L"worlds"}, {L"a", L"b"}};
    // The 1 is the index of world among the clickable words, matching the word whose card is open.
    page->showDictEntry(record.item, record.label, L"world", 1, entry);
    ASSERT_GE(page->dictCard->children.size(), 2u);
    EXPECT_EQ(text(dynamic_cast<Nimb::Label*>(page->dictCard->children[0].get())),
              L"world    \x7F8E /w\x025Dld/    \x82F1 /w\x025C\x02D0ld/");
    // Each form is its label, a space and its value, with a full-width semicolon between forms.
    // The literal is in two parts because the a after FF1B would otherwise be read as another hex
    // digit.
    EXPECT_EQ(text(dynamic_cast<Nimb::Label*>(page->dictCard->children[1].get())), L"pl. worlds\xFF1B" L"a b");
    // The same word again closes the card.
    page->onWordClicked(record.item, record.label, 8);
    EXPECT_FALSE(page->dictCard);
    // -1 means that no word is selected.
    EXPECT_EQ(page->dictWordIndex, -1);
}
