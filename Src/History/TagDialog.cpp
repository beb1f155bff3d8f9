/*
 * Runs the tag dialog on one shared state object that the modal's callbacks hold. Keys go through
 * tagDialogKey, which edits the tag list and the insertion index and then queues a rebuild of the
 * chips and the input. Confirming passes the list to onSave and then runs afterSave; cancelling
 * drops the edits. The page's liveness token is tested before its callbacks run, because queued
 * steps can outlast the page.
 */
#include "History/TagDialog.h"

#include <algorithm>

#include "Nimb/Host.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/Modal.h"
#include "Nimb/SettingUi.h"
#include "Nimb/TextBox.h"
#include "Nimb/Theme.h"
#include "Nimb/Util.h"

using SettingUi::rgba;

namespace HistoryUi {

namespace {

// Blanks around a tag name: the ideographic space too.
constexpr std::wstring_view kTagBlanks = L" \t\r\n\u3000";

// Case is ignored, so "Work" counts as present when "work" is.
bool hasTag(const std::vector<std::wstring>& tags, const std::wstring& text) {
    std::wstring key = Nimb::foldCase(text);
    return std::any_of(tags.begin(), tags.end(), [&](const std::wstring& t) { return Nimb::foldCase(t) == key; });
}

// When the step cannot be queued it runs at once, so it is not lost.
void post(std::function<void()> step) {
    if (!Nimb::postToUi(step)) step();
}

// Chips are rebuilt later, so a key handler of the input never deletes the input it runs in.
void refreshChipsLater(const std::shared_ptr<TagDialogState>& state) {
    // The queued step holds the state weakly and checks again on arrival, since the dialog may
    // have closed or the page gone in between.
    std::weak_ptr<TagDialogState> weak = state;
    post([weak] {
        auto s = weak.lock();
        if (s && s->open && !s->liveness.expired() && s->renderChips) s->renderChips();
    });
}

// Rebuilds the whole row, input included, so text typed so far disappears with the old box.
void renderChips(TagDialogState& s) {
    if (!s.chipBox) return;
    s.chipBox->clearChildren();
    for (const auto& tag : s.tags) {
        auto* chip = s.chipBox->add<Nimb::Label>();
        chip->setText(tag);
        chip->setFontSize(11);
        chip->setTextColor(rgba(isDarkTheme ? 0xFAFAFAFF : 0x09090BFF));
        chip->setBackground(rgba(isDarkTheme ? 0x262626FF : 0xF5F4F4FF));
        chip->setPadding(5, 1, 5, 1);
        chip->setCornerRadius(4);
        chip->setMarginRight(4);
        chip->setMarginBottom(4);
        chip->setJustifyContent(Nimb::Flex::JustifyCenter);
        chip->setAlignItems(Nimb::Flex::AlignCenter);
    }
    auto* input = s.chipBox->add<Nimb::TextBox>();
    input->setSize(96, 22);
    input->setBackground(Nimb::Color{});
    input->setBorderWidth(0);
    input->setTextColor(rgba(isDarkTheme ? 0xFAFAFAFF : 0x09090BFF));
    input->setFontSize(12);
    input->setPaddingLeft(2);
    input->setPaddingRight(2);
    input->setSingleLine();
    input->setVerticalCenter(true);
    // The previous input went with clearChildren, so the state must point at the new one before
    // the next key arrives.
    s.input = input;
    input->focus();
}

}  // namespace

// False leaves the key to the input box. Every handled key ends in a queued rebuild, and the edits
// keep insertion between 0 and the number of tags.
bool tagDialogKey(const std::shared_ptr<TagDialogState>& state, unsigned vk) {
    TagDialogState& s = *state;
    if (s.liveness.expired() || !s.open || !s.input) return false;
    bool empty = s.input->text().empty();
    int count = int(s.tags.size());
    switch (vk) {
        case VK_BACK:
        case VK_DELETE:
            // With text in the input these keys edit that text; they remove chips only when it is
            // empty.
            if (!empty || s.insertion <= 0) return false;
            // With tags a, b, c and insertion 2 this removes b and leaves insertion at 1.
            s.tags.erase(s.tags.begin() + std::min(s.insertion, count) - 1);
            s.insertion = std::min(s.insertion, count) - 1;
            break;
        // Space is always consumed, so a blank or already present tag adds nothing but still
        // clears the input through the rebuild. Typing c at insertion 1 of a, b gives a, c, b with
        // insertion 2.
        case VK_SPACE: {
            std::wstring text = Nimb::trimEnd(s.input->text(), kTagBlanks);
            if (!text.empty() && !hasTag(s.tags, text)) {
                int at = std::max(0, std::min(s.insertion, count));
                s.tags.insert(s.tags.begin() + at, text);
                s.insertion = at + 1;
            }
            break;
        }
        case VK_LEFT:
            if (!empty || s.insertion <= 0) return false;
            --s.insertion;
            break;
        case VK_RIGHT:
            if (!empty || s.insertion >= count) return false;
            ++s.insertion;
            break;
        default: return false;
    }
    refreshChipsLater(state);
    return true;
}

std::shared_ptr<TagDialogState> showTagDialog(Nimb::WinBase* owner, std::weak_ptr<bool> pageAlive,
                                              std::vector<std::wstring> tags,
                                              std::function<void(const std::vector<std::wstring>&)> onSave,
                                              std::function<void()> afterSave) {
    auto state = std::make_shared<TagDialogState>();
    state->tags = std::move(tags);
    state->insertion = int(state->tags.size());
    state->onSave = std::move(onSave);
    state->liveness = pageAlive;
    // The state owns this function, so a shared pointer captured here would keep the state alive
    // forever; the raw pointer is valid as long as the function's owner exists.
    state->renderChips = [raw = state.get()] { renderChips(*raw); };

    SettingUi::ModalOptions options = SettingUi::formLayerOptions(tr(L"setting.filterTags"));
    options.width = 320;
    options.buildContent = [state](Nimb::Node* content) {
        auto* box = content->add<Nimb::Node>();
        box->setFlexDirection(Nimb::Flex::Row);
        box->setFlexWrap(Nimb::Flex::Wrap);
        box->setAlignItems(Nimb::Flex::AlignCenter);
        box->setWidthPercent(100);
        box->setBackground(rgba(isDarkTheme ? 0x171717FF : 0xFFFFFFFF));
        box->setBorder(1, rgba(isDarkTheme ? 0x222222FF : 0xE7E4E4FF));
        box->setCornerRadius(6);
        box->setPadding(6, 5, 6, 5);
        box->setMarginBottom(8);
        state->chipBox = box;
        state->renderChips();
    };
    options.onShown = [state] {
        if (state->input) state->input->focus();
    };
    options.onKey = [state](unsigned vk) { return tagDialogKey(state, vk); };
    options.onResult = [state, afterSave](bool ok) {
        // Cleared on cancel too, so a chip rebuild still in the queue finds the dialog closed and
        // does nothing.
        state->open = false;
        if (state->liveness.expired() || !ok) return;
        std::vector<std::wstring> final = state->tags;
        std::wstring text = state->input ? Nimb::trim(state->input->text(), kTagBlanks) : std::wstring();
        // Text still in the input goes to the end of the list, not to the insertion point, and is
        // left out if it repeats a tag.
        if (!text.empty() && !hasTag(final, text)) final.push_back(text);
        if (state->onSave) state->onSave(final);
        // Runs after onSave, so a rebuild of the cards comes after the tags were handed over.
        if (afterSave) afterSave();
    };
    // A std::function must be copyable, so the options sit behind a shared pointer and are moved
    // out once when the step runs.
    auto show = std::make_shared<SettingUi::ModalOptions>(std::move(options));
    post([owner, pageAlive, show] {
        // The owner is a plain pointer; the step gives up if the page has gone before it is used.
        if (pageAlive.expired()) return;
        SettingUi::Modal::show(owner, std::move(*show));
    });
    return state;
}

}  // namespace HistoryUi
