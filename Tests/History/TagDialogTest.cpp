// The tag dialog in a window: Space makes chips, Left and Right move the insertion point, Backspace removes,
// Confirm stores the list with the typed text; an emptied list removes the path's entry from local.json.
#include "HistoryWidgetFixture.h"

#include "History/TagDialog.h"
#include "Nimb/TextBox.h"
#include "Nimb/Util.h"

using namespace HistoryUi;

class TagDialogTest : public HistoryWidgetTest {
protected:
    std::shared_ptr<TagDialogState> state;
    std::vector<std::vector<std::wstring>> saved;
    int rebuilt = 0;

    void show(std::vector<std::wstring> tags, std::function<void(const std::vector<std::wstring>&)> onSave = {}) {
        if (!onSave) onSave = [this](const std::vector<std::wstring>& list) { saved.push_back(list); };
        state = showTagDialog(window.get(), window->page->aliveToken(), std::move(tags), onSave, [this] { ++rebuilt; });
        ASSERT_TRUE(TestUtil::pumpUntil([&] { return SettingUi::Modal::current && state->input; }));
    }
    // Types the text into the current input, or sends a key to the window as a key press.
    void type(const std::wstring& text) { state->input->setText(state->input->text() + text); }
    void key(unsigned vk) {
        SendMessageW(window->hwnd, WM_KEYDOWN, vk, 0);
        // A handled key renders the chips again, with a new input, in a task it queued: done once a later one ran.
        bool ran = false;
        ASSERT_TRUE(app.dispatcherQueue->TryEnqueue([&ran] { ran = true; }));
        ASSERT_TRUE(TestUtil::pumpUntil([&] { return ran; }));
    }
    void confirm() {
        SettingUi::Modal::current->finish(true, true);
        settle(50);
    }
};

TEST_F(TagDialogTest, SpaceMakesChipsWithoutDuplicatesAndConfirmStores) {
    open();
    show({});
    type(L"a");
    key(VK_SPACE);
    EXPECT_TRUE(state->input->text().empty());
    type(L"A ");
    key(VK_SPACE);
    EXPECT_EQ(state->tags, (std::vector<std::wstring>{L"a"})) << "a duplicate in other case is dropped";
    EXPECT_EQ(state->chipBox->children.size(), 2u) << "one chip and the input";
    type(L"b");
    confirm();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_EQ(rebuilt, 1);
    EXPECT_FALSE(state->open);
}

TEST_F(TagDialogTest, ArrowsMoveTheInsertionPointAndBackspaceRemovesBeforeIt) {
    open();
    show({L"a", L"b", L"c"});
    key(VK_LEFT);
    key(VK_LEFT);
    type(L"x");
    key(VK_SPACE);
    EXPECT_EQ(state->tags, (std::vector<std::wstring>{L"a", L"x", L"b", L"c"}));
    EXPECT_EQ(state->insertion, 2);
    key(VK_BACK);
    EXPECT_EQ(state->tags, (std::vector<std::wstring>{L"a", L"b", L"c"}));
    key(VK_RIGHT);
    key(VK_RIGHT);
    key(VK_RIGHT);
    EXPECT_EQ(state->insertion, 3) << "not past the last chip";
    type(L"y");
    key(VK_LEFT);
    EXPECT_EQ(state->insertion, 3) << "arrows move the insertion point only with an empty input";
    SettingUi::Modal::current->finish(false, true);
    settle(50);
    EXPECT_TRUE(saved.empty()) << "Cancel stores nothing";
}

TEST_F(TagDialogTest, RemovingAllChipsOfAPathRemovesItsEntry) {
    const std::wstring path = root.file(L"shot.png");
    setting->setPathTags(path, {L"one", L"two"});
    open();
    show(setting->getPathTags(path), [&](const std::vector<std::wstring>& list) { setting->setPathTags(path, list); });
    key(VK_BACK);
    key(VK_DELETE);
    EXPECT_TRUE(state->tags.empty());
    confirm();
    EXPECT_TRUE(setting->getPathTags(path).empty());
    Rt::JsonObject doc = localOnDisk();
    EXPECT_EQ(Nimb::toUtf8(doc.Stringify()).find("one"), std::string::npos) << Nimb::toUtf8(doc.Stringify());
}
