/*
 * Holds the state of a translation conversation in one node: the sessions, the widgets that show
 * them and the requests still under way. A request travels by number: doTranslate takes the text,
 * pendingTranslations ties the number to a bubble, and onTranslated receives only the number and
 * the result. Sessions are addressed by id throughout, while widgets are kept as raw pointers, so
 * the lists that pair the two have to follow the widgets' lifetime. The host takes part through
 * two callbacks about the history panel.
 */
#pragma once
// The chat-like translation page: the settings centre shows it as a page, the selection-translate popup as its
// whole content (compact mode). Typed or selected texts become turns of the current session, which is stored in
// config.json with every other session; a history panel slides in beside the conversation.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Nimb/Node.h"
#include "Nimb/Runtime/Event.h"
#include "Translate/TranslateRecords.h"

namespace Nimb {
class Button;
class Label;
class ScrollerBox;
class TextBox;
}  // namespace Nimb
struct QuickPalette;
namespace SettingUi {
class Popup;
}
struct DictEntry;

// One turn of a conversation. A turn read back from storage keeps the default requestId of 0, so
// it can't be taken for one that still waits for a reply.
struct QuickTranslateMessage {
    std::wstring role;  // "user" or "assistant"
    std::wstring content;
    int requestId = 0;  // the pending request of an assistant turn; never stored
};

// Owns its turns by value, so copying a session copies the whole conversation, and a pointer to a
// turn dies when messages grows.
struct QuickTranslateSession {
    std::wstring id;  // 16 upper-case hex digits
    std::wstring title;
    int64_t ts = 0;   // creation, ms since 1970 UTC
    std::vector<QuickTranslateMessage> messages;
};

// Ties a word to its place in a label. The offsets count UTF-16 units of exactly the text the
// label shows; a line break inserted before the word shifts them, so they must be computed on the
// wrapped text.
struct WordSpan {
    int start = 0, end = 0;  // UTF-16 range in the label's text
    int wordIndex = 0;
    std::wstring word;
};

// Only optionsBox is held by an owning pointer here; the Node, Button and Label members are raw,
// and destroying this object does not free them by itself.
class WinSettingQuickTranslate : public Nimb::Node {
public:
    WinSettingQuickTranslate(Nimb::WinBase* owner, bool compact);
    // Must be defined where SettingUi::Popup is a complete type, because destroying optionsBox
    // deletes a Popup and this header only forward-declares it.
    ~WinSettingQuickTranslate() override;

    // ---- frame, pickers and history panel
    bool compact;
    // These three have no initialiser, unlike their neighbours, so the constructor has to set them
    // before any layout reads them.
    float bubbleMaxWidth, historyWidth, historyGap;
    float sideWidth = 360;
    Nimb::Node* root = nullptr;
    Nimb::Node* sideColumn = nullptr;
    Nimb::Node* captionHost = nullptr;
    Nimb::Node* historyPanel = nullptr;
    bool historyOnRight = false;
    bool historyOpen = false;
    bool historyAnimating = false;
    float historyAnimWidth = 0;
    // Both callbacks may be empty, and calling an empty std::function throws, so test them first.
    // The second has the same parameters as WinQuickTranslate::onHistoryResize: the open state and
    // a width.
    std::function<void(bool)> onHistoryToggled;
    std::function<void(bool, float)> onHistoryResize;
    std::unique_ptr<SettingUi::Popup> optionsBox;
    bool keepChineseTarget = false;

    Nimb::Button* historyToggle = nullptr;
    Nimb::Button* sourcePicker = nullptr;
    Nimb::Label* sourceCaption = nullptr;
    Nimb::Button* swapButton = nullptr;
    Nimb::Button* targetPicker = nullptr;
    Nimb::Label* targetCaption = nullptr;
    Nimb::Button* providerPicker = nullptr;
    Nimb::Label* providerCaption = nullptr;
    Nimb::Button* tonePicker = nullptr;
    Nimb::Label* toneCaption = nullptr;
    Nimb::Node* historyList = nullptr;
    Nimb::ScrollerBox* historyScroller = nullptr;

    void buildTranslateTab(Nimb::Node* parent);
    void showOptionsBox(Nimb::Button* anchor, const std::vector<std::wstring>& items, int selected, float width,
                        std::function<void(int)> onSelect);
    void hideOptionsBox();
    // One function serves both language pickers; target picks the side, as in langEntries and
    // pickLanguage, so the same flag has to go through all three.
    void showLangBox(Nimb::Button* anchor, bool target);
    void showProviderBox(Nimb::Button* anchor);
    void showToneBox(Nimb::Button* anchor);
    // The language codes the language picker offers, with the labels shown.
    std::vector<std::pair<std::wstring, std::wstring>> langEntries(bool target) const;
    void pickLanguage(bool target, const std::wstring& code);
    void swapLanguages();
    void applyAutoTarget();
    void refreshLangLabels();
    void refreshProviderLabel();
    void refreshToneButton();
    void toggleHistory();
    void setSideWidth(float width);
    void relayout();

    // ---- sessions
    std::vector<QuickTranslateSession> sessions;
    // An id instead of an index or a pointer, so it stays right when sessions is reordered or its
    // elements move in memory.
    std::wstring currentSessionId;
    // Pairs a row's widgets with a copy of the session id. The copy stays usable when sessions
    // changes, but the two pointers must not be used after their nodes are gone.
    struct HistoryRowRef {
        Nimb::Node* row;
        Nimb::Button* deleteButton;
        std::wstring id;
    };
    std::vector<HistoryRowRef> historyRows;

    void loadSessions();
    void saveSessions();
    // Sessions are stored by value in a vector, so a pointer to one must not be kept across an
    // insertion or erasure there; fetch it again instead.
    QuickTranslateSession* currentSession();
    void newSession();
    void selectSession(const std::wstring& id);
    void refreshHistoryList();
    void clickSession(const std::wstring& id);
    void deleteSession(const std::wstring& id);
    void clearSessions();

    // ---- conversation
    struct PendingTranslation {
        // The reply brings back no widget, only this number, so the entry is the way from a reply
        // to its bubble. It must be removed before the bubble is destroyed, or a late reply would
        // reach a dead node.
        int requestId;
        std::wstring provider;
        Nimb::Node* bubble;
    };
    // The weak flags let a user of the entry find out whether each node still exists before
    // touching the raw pointer beside it. Button and bubble have separate flags, so both need the
    // test.
    struct CopyButtonRef {
        Nimb::Node* bubble;
        Nimb::Button* button;
        std::weak_ptr<bool> bubbleAlive, buttonAlive;
    };
    Nimb::TextBox* inputBox = nullptr;
    Nimb::Label* counterLabel = nullptr;
    Nimb::Node* sendButton = nullptr;
    Nimb::Label* sendGlyph = nullptr;
    Nimb::Node* welcomeOverlay = nullptr;
    Nimb::ScrollerBox* messageScroller = nullptr;
    Nimb::Node* messageList = nullptr;
    std::vector<PendingTranslation> pendingTranslations;
    // Starts at 1, which leaves 0, the default in QuickTranslateMessage, free to mean no request.
    int nextRequestId = 1;
    std::vector<CopyButtonRef> copyButtons;

    void doTranslate(const std::wstring& text);
    // The reply of one request, on the UI thread.
    void onTranslated(int requestId, const TranslateResult& result);
    Nimb::Node* appendMessage(const std::wstring& role, const std::wstring& text);
    void appendCopyButton(Nimb::Node* bubble, const std::wstring& text);
    std::wstring wrapText(const std::wstring& text, float maxWidth) const;
    bool canSend() const;
    bool isProviderBusy(const std::wstring& provider) const;
    void refreshSendButton();
    void scrollToBottom();
    void refreshWelcome();
    void onInputChanged(const std::wstring& text);
    void clearMessageList();

    // ---- dictionary view of replies
    struct ResultLabelSpans {
        Nimb::Node* item;
        Nimb::Label* label;
        // Valid for the present text of the label only; replacing that text calls for new spans.
        std::vector<WordSpan> spans;
    };
    std::vector<ResultLabelSpans> resultSpans;
    Nimb::Node* dictCard = nullptr;
    Nimb::Label* dictLabel = nullptr;
    // The word on show in the dictionary card is remembered by label, range, text and index
    // together, since the same word can occur more than once in a reply.
    int dictStart = 0, dictEnd = 0;
    std::wstring dictWord;
    // Starts at -1 because 0 is already a valid word index.
    int dictWordIndex = -1;

    void buildResultContent(Nimb::Node* bubble, Nimb::Node* item, const std::wstring& text);
    void onWordClicked(Nimb::Node* item, Nimb::Label* label, int index);
    void onDictWordClicked(Nimb::Node* item, Nimb::Label* label, int start, int end, const std::wstring& word,
                           int wordIndex);
    void showDictEntry(Nimb::Node* item, Nimb::Label* label, const std::wstring& word, int wordIndex,
                       const DictEntry& entry);
    void resetDictState();
    float measureTextWidth(const std::wstring& text) const;
    void highlightWordRange(Nimb::Label* label, int start, int end, bool active);
    void dropSpansOf(Nimb::Node* item);

private:
    // Each token stands for one event registration and is needed to revoke it; a handler that
    // captures this object must not outlive it.
    Rt::EventToken timerToken_{}, downToken_{}, moveToken_{}, cursorToken_{}, sendDownToken_{};
    Nimb::Label* newSessionGlyph_ = nullptr;
    Nimb::Label* newSessionText_ = nullptr;

    void buildHistoryPanel(Nimb::Node* parent, const QuickPalette& c);
    Nimb::Node* buildConversationColumn(Nimb::Node* parent, const QuickPalette& c);
    void buildLanguageBar(Nimb::Node* main, const QuickPalette& c);
    void buildMessageArea(Nimb::Node* main, const QuickPalette& c);
    void buildInputCard(Nimb::Node* main, const QuickPalette& c);
    void onHistoryTick();
    void onMouseDown(POINT p, bool right);
    void onMouseMove(POINT p);
};

// A selectable label child of the parent; null for a missing parent.
Nimb::Label* addSelectableLabel(Nimb::Node* parent, const std::wstring& text, float fontSize, Nimb::Color color);
