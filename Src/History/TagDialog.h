#pragma once
// The tag dialog of a history card: the tags as chips followed by an input; Space turns the typed text into a
// chip at the insertion point, Backspace and Delete remove the chip before it, Left and Right move it, Confirm
// stores the list (plus the text still typed). A layer modal in the settings window.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Nimb {
class Node;
class TextBox;
class WinBase;
}  // namespace Nimb

namespace HistoryUi {

struct TagDialogState {
    std::vector<std::wstring> tags;
    int insertion = 0;  // index in tags where Space inserts
    Nimb::TextBox* input = nullptr;
    bool open = true;
    Nimb::Node* chipBox = nullptr;
    std::function<void()> renderChips;
    std::function<void(const std::vector<std::wstring>&)> onSave;
    std::weak_ptr<bool> liveness;  // the page's
};

// Shows the dialog for the tags over owner (through the dispatcher queue when there is one). After a confirmed
// save afterSave runs (the page rebuilds its cards). Returns the dialog's state.
std::shared_ptr<TagDialogState> showTagDialog(Nimb::WinBase* owner, std::weak_ptr<bool> pageAlive,
                                              std::vector<std::wstring> tags,
                                              std::function<void(const std::vector<std::wstring>&)> onSave,
                                              std::function<void()> afterSave);

// The dialog's key filter: true when it handled the virtual key.
bool tagDialogKey(const std::shared_ptr<TagDialogState>& state, unsigned vk);

}  // namespace HistoryUi
