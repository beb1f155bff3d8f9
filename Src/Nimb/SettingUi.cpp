/*
 * Builds the styled controls of settings pages: builders add nodes to the given parent and return
 * pointers to them, while the node tree keeps ownership. Theme colours are read when a control is
 * built or restyled and are not followed afterwards. settingRow is the frame that toggleRow fills
 * with a switch; switches and pills keep their current choice in shared state held by their click
 * handlers. Help marks depend on one file-wide tip host, so setTipHost must run before a page is
 * built; applyFeatureTips later shows or hides existing marks. arrangeTwoColumns and
 * trimLastMargins rework finished children, so they come last.
 */
#include "Nimb/SettingUi.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "Nimb/Host.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/Theme.h"

using namespace Nimb;

namespace SettingUi {

namespace {

// These switch colours stay the same in every theme; of the colours setToggle uses, just the off
// track comes from the theme.
constexpr uint32_t kSwitchOn = 0x0FDC78FF;
constexpr uint32_t kWhite = 0xFFFFFFFF;

void setButtonFontSize(Button* button, float size) { button->label->setFontSize(size); }

// A selected pill has the same fill at rest and under the pointer, so hovering over the current
// choice changes nothing. Called again for each pill whenever the selection moves.
void stylePill(Button* pill, bool selected) {
    pill->setBorderWidth(0);
    Color text = rgba(selected ? theme.primaryText : theme.textPrimary);
    pill->setBackground(selected ? rgba(theme.primaryFill) : Color{});
    pill->setHoverBackground(rgba(selected ? theme.primaryFill : theme.ghostHover));
    pill->setTextColor(text);
    pill->setHoverTextColor(text);
}

// A help mark that its page owns. The pointer may be used only while the token has not expired,
// because a page can be destroyed while its entry is still listed.
struct TipEntry {
    Button* button;
    std::weak_ptr<bool> alive;
};
// Not owned. While it is null, addFeatureTip creates no marks at all, and whoever set it must
// replace it before the object goes away.
HoverTip* g_tipHost = nullptr;
std::vector<TipEntry> g_tipButtons;

// The host is asked on each call and nothing is cached here, so the answer may differ between
// building a page and a later applyFeatureTips.
bool featureTipsOn() { return Nimb::hostFeatureBool(L"featureTips", true); }

}  // namespace

// A width of 0 or less means the button is sized by its caption plus 16 of padding on either side;
// a positive width is taken as it is, without padding.
Button* makeBtn(Node* parent, const std::wstring& text, std::function<void()> onClick, float width,
                BtnVariant variant) {
    auto* button = parent->add<Button>();
    button->label->setText(text);
    button->setHeight(32);
    if (width > 0)
        button->setWidth(width);
    else
        button->setPadding(16, 0, 16, 0);
    button->setCornerRadius(10);
    button->setFlexDirection(Flex::Row);
    button->setJustifyContent(Flex::JustifyCenter);
    button->setAlignItems(Flex::AlignCenter);
    setButtonFontSize(button, 13);
    // Zero has an alpha of 0 in 0xRRGGBBAA, that is, fully transparent. Ghost relies on this: it
    // sets neither border nor fill and shows a background only on hover.
    uint32_t border = 0, fill = 0, textColor = 0, hover = 0;
    float borderWidth = 1;
    switch (variant) {
        case BtnVariant::Primary:
            border = fill = theme.primaryFill, textColor = theme.primaryText, hover = theme.primaryHover;
            break;
        case BtnVariant::Outline:
            border = theme.border, fill = theme.surface, textColor = theme.buttonText, hover = theme.outlineHover;
            break;
        case BtnVariant::Ghost:
            borderWidth = 0, textColor = theme.buttonText, hover = theme.ghostHover;
            break;
        case BtnVariant::Danger:
            border = fill = 0xEF4444FF, textColor = 0xFAFAFAFF, hover = 0xDC2626FF;
            break;
    }
    button->setBorder(borderWidth, rgba(border));
    button->setBackground(rgba(fill));
    button->setTextColor(rgba(textColor));
    // The hover text colour is set to the normal one, so that only the background reacts to the
    // pointer.
    button->setHoverTextColor(rgba(textColor));
    button->setHoverBackground(rgba(hover));
    // The wrapper drops the Button argument for callers that do not need it. An empty callback is
    // not subscribed, since calling an empty std::function would throw.
    if (onClick) button->clickEvent.add([onClick](Button*) { onClick(); });
    return button;
}

Button* primaryButton(Node* parent, const std::wstring& text, std::function<void()> onClick, float width) {
    return makeBtn(parent, text, std::move(onClick), width, BtnVariant::Primary);
}
Button* outlineBtn(Node* parent, const std::wstring& text, std::function<void()> onClick, float width) {
    return makeBtn(parent, text, std::move(onClick), width, BtnVariant::Outline);
}
Button* ghostButton(Node* parent, const std::wstring& text, std::function<void()> onClick, float width) {
    return makeBtn(parent, text, std::move(onClick), width, BtnVariant::Ghost);
}

Label* addLabel(Node* parent, const std::wstring& text, float size, uint32_t color) {
    auto* label = parent->add<Label>();
    label->setText(text);
    label->setFontSize(size);
    label->setTextColor(rgba(color));
    return label;
}

Node* card(Node* parent) {
    auto* node = parent->add<Node>();
    node->setFlexDirection(Flex::Column);
    node->setWidthPercent(100);
    node->setBackground(rgba(theme.surface));
    node->setBorder(1, rgba(theme.border));
    node->setCornerRadius(10);
    node->setPadding(20, 16, 20, 16);
    // Keeps stacked cards apart; trimLastMargins can take it off the last card of a page.
    node->setMarginBottom(16);
    return node;
}

Node* column(Node* parent) {
    auto* node = parent->add<Node>();
    node->setFlexDirection(Flex::Column);
    node->setWidthPercent(100);
    return node;
}

// Returns the whole column, so the caller can add content below the title; outTitleRow gives
// access to the title line for something beside it.
Node* sectionHeader(Node* parent, const std::wstring& title, const std::wstring& subtitle, const std::wstring& tip,
                    Node** outTitleRow) {
    auto* col = parent->add<Node>();
    col->setFlexDirection(Flex::Column);
    col->setMarginBottom(16);
    auto* titleRow = col->add<Node>();
    titleRow->setFlexDirection(Flex::Row);
    titleRow->setAlignItems(Flex::AlignCenter);
    titleRow->setWidthPercent(100);
    titleRow->setHeight(32);
    auto* label = titleRow->add<Label>();
    label->setText(title);
    label->setFontSize(18);
    label->setTextColor(rgba(theme.textPrimary));
    // A long title gives way here, while the help mark after it has a shrink of 0 and keeps its
    // size.
    label->setFlexShrink(1);
    addFeatureTip(titleRow, tip);
    if (!subtitle.empty()) {
        auto* sub = col->add<Label>();
        sub->setText(subtitle);
        sub->setFontSize(12);
        sub->setTextColor(rgba(theme.textSecondary));
        sub->setMarginTop(4);
    }
    if (outTitleRow) *outTitleRow = titleRow;
    return col;
}

RowRef settingRow(Node* parent, const std::wstring& title, const std::wstring& desc, float controlHeight,
                  const std::wstring& tip) {
    RowRef ref;
    float rowHeight = desc.empty() ? 44.f : 52.f;
    ref.row = parent->add<Node>();
    ref.row->setHeight(rowHeight);
    ref.row->setBackground(rgba(theme.surface));
    ref.row->setBorder(1, rgba(theme.border));
    ref.row->setCornerRadius(14);
    // The right padding equals the gap above and below the centred control, so the control sits
    // evenly in the corner. A control 24 high gets (44 - 24) / 2 = 10, or 14 in a row with a
    // description; one taller than the row gets 0 instead of a negative padding.
    ref.row->setPadding(16, 0, std::max((rowHeight - controlHeight) / 2, 0.f), 0);
    ref.row->setMarginBottom(12);
    ref.row->setWidthPercent(100);
    ref.row->setFlexDirection(Flex::Row);
    ref.row->setAlignItems(Flex::AlignCenter);

    ref.textColumn = ref.row->add<Node>();
    ref.textColumn->setFlexDirection(Flex::Column);
    // The text takes whatever width the control leaves. Shrinking together with a minimum width of
    // 0, repeated on the nested nodes below, lets a long title narrow instead of pushing the
    // control out of the row.
    ref.textColumn->setFlexGrow(1);
    ref.textColumn->setFlexShrink(1);
    YGNodeStyleSetMinWidth(ref.textColumn->yogaNode, 0);
    ref.textColumn->setJustifyContent(Flex::JustifyCenter);
    ref.textColumn->setMarginRight(12);

    ref.titleRow = ref.textColumn->add<Node>();
    ref.titleRow->setFlexDirection(Flex::Row);
    ref.titleRow->setAlignItems(Flex::AlignCenter);
    ref.titleRow->setWidthPercent(100);
    YGNodeStyleSetMinWidth(ref.titleRow->yogaNode, 0);

    ref.title = ref.titleRow->add<Label>();
    ref.title->setText(title);
    ref.title->setFontSize(13);
    ref.title->setTextColor(rgba(theme.textPrimary));
    ref.title->setFlexShrink(1);
    YGNodeStyleSetMinWidth(ref.title->yogaNode, 0);

    // An explicit tip wins over the table. A title the table does not know yields an empty text,
    // for which addFeatureTip adds nothing.
    addFeatureTip(ref.titleRow, tip.empty() ? featureTipFor(title) : tip);

    // Without a description ref.desc stays null, so callers must test it before use.
    if (!desc.empty()) {
        ref.desc = ref.textColumn->add<Label>();
        ref.desc->setText(desc);
        ref.desc->setFontSize(12);
        ref.desc->setTextColor(rgba(theme.textSecondary));
        ref.desc->setMarginTop(2);
    }

    // Added after the text column and never shrunk, so the control keeps its full width at the
    // right end.
    ref.control = ref.row->add<Node>();
    ref.control->setFlexDirection(Flex::Row);
    ref.control->setJustifyContent(Flex::JustifyEnd);
    ref.control->setAlignItems(Flex::AlignCenter);
    ref.control->setFlexShrink(0);
    return ref;
}

void adoptChild(Node* parent, Node* child) {
    // The children list holds owning pointers, so the child must already be released by its former
    // parent; otherwise two lists would delete it. A null on either side leaves both nodes
    // untouched.
    if (!parent || !child) return;
    parent->attachChild(child);
    parent->children.emplace_back(child);
    parent->window->requestLayout();
}

// Moves the children pairwise into new rows of the same container: five children become rows of 2,
// 2 and 1. Run it once, after the cells are added, because a second run would pair up the rows
// themselves.
void arrangeTwoColumns(Node* container) {
    if (!container) return;
    // The loop below both adds rows to container->children and detaches cells from it, so it walks
    // a copy of the original order.
    std::vector<Node*> snapshot;
    for (auto& child : container->children) snapshot.push_back(child.get());
    for (size_t i = 0; i < snapshot.size(); i += 2) {
        auto* row = container->add<Node>();
        row->setFlexDirection(Flex::Row);
        row->setWidthPercent(100);
        // True for the final row, full or not: with 5 children it is i = 4, with 4 children it is
        // i = 2. That row gets no gap below it.
        bool last = i + 2 >= snapshot.size();
        if (!last) row->setMarginBottom(12);
        for (size_t k = i; k < std::min(i + 2, snapshot.size()); ++k) {
            // release() gives up ownership without deleting the node, and adoptChild hands it to
            // the row straight away.
            Node* child = container->detachChild(snapshot[k]).release();
            adoptChild(row, child);
            // Equal bases: a zero width would be raised to each cell's own padding, which differs between a switch
            // row and a list row, and the columns would not line up from one row to the next.
            child->setWidthPercent(50);
            // Shrinking absorbs the 12 gap: in a row 412 wide, two bases of 206 plus 12 overflow
            // by 12, so each cell loses 6 and ends at 200. Growing lets a lone last cell fill its
            // row.
            child->setFlexGrow(1);
            child->setFlexShrink(1);
            child->setMarginLeft(k == i ? 0.f : 12.f);
            child->setMarginBottom(0);
            // Both cells of a row get the same height, that of a settingRow without a description.
            child->setHeight(44);
        }
    }
    container->window->requestLayout();
}

// Follows the last child down through the levels, because the bottom margin of each nested last
// node would add to the empty space at the end of the page. Stops at a node without children.
void trimLastMargins(Node* node) {
    while (node && !node->children.empty()) {
        size_t n = node->children.size();
        if (YGNodeStyleGetFlexWrap(node->yogaNode) == YGWrapWrap) {
            // A wrapping container is taken to hold two items per line, so an even count has two
            // items on its last line: with 4 children numbers 2 and 3 are cleared, with 5 only
            // number 4.
            size_t first = n % 2 == 0 && n >= 2 ? n - 2 : n - 1;
            for (size_t i = first; i < n; ++i) node->children[i]->setMarginBottom(0);
        } else {
            node->children.back()->setMarginBottom(0);
        }
        node = node->children.back().get();
    }
}

void setToggle(Button* toggle, bool on) {
    if (!toggle) return;
    toggle->setSize(44, 24);
    toggle->setCornerRadius(12);
    toggle->setBorderWidth(0);
    toggle->label->setText(L"");
    toggle->setPaddingAll(0);
    Color body = rgba(on ? kSwitchOn : theme.toggleOff);
    toggle->setBackground(body);
    toggle->setHoverBackground(body);
    // A second child is taken to be the knob from an earlier call, which makes the function
    // repeatable. Nothing else may therefore be added to a switch button.
    Node* knob = toggle->children.size() >= 2 ? toggle->children.back().get() : nullptr;
    if (!knob) {
        knob = toggle->add<Node>();
        knob->setSize(20, 20);
        knob->setCornerRadius(10);
        // Absolute placement takes the knob out of the button's flex flow, so the two offsets
        // below alone decide where it sits.
        knob->setPositionType(Flex::Absolute);
    }
    knob->setBorderWidth(0);
    knob->setBackground(rgba(kWhite));
    // On is 44 - 20 - 2 = 22, which leaves the same gap of 2 at the right edge as off leaves at
    // the left; the top offset of 2 centres 20 in 24.
    knob->setPosition(Flex::EdgeLeft, on ? 22.f : 2.f);
    knob->setPosition(Flex::EdgeTop, 2);
}

// The unnamed bool has no effect. onChange runs on clicks, not while the row is being built.
Button* toggleRow(Node* parent, const std::wstring& title, const std::wstring& desc, bool on,
                  std::function<void(bool)> onChange, bool, const std::wstring& tip) {
    RowRef row = settingRow(parent, title, desc, 24, tip);
    auto* toggle = row.control->add<Button>();
    setToggle(toggle, on);
    // The handler outlives this function, so the current value lives in a shared flag that it
    // captures.
    auto state = std::make_shared<bool>(on);
    toggle->clickEvent.add([state, onChange](Button* b) {
        *state = !*state;
        // The switch is repainted before the callback, so onChange already finds it in its new
        // position.
        setToggle(b, *state);
        if (onChange) onChange(*state);
    });
    return toggle;
}

Button* simpleToggleRow(Node* parent, const std::wstring& title, bool on, std::function<void(bool)> onChange) {
    // The empty tip makes settingRow look the title up in the table, so a known title still gets
    // its help mark.
    return toggleRow(parent, title, L"", on, std::move(onChange), false, L"");
}

SegmentedPillsRef segmentedPills(Node* parent, const std::vector<std::wstring>& items, int selected,
                                 std::function<void(int)> onSelect) {
    SegmentedPillsRef ref;
    // With no items nothing is added: the container and state stay null and setSelected stays an
    // empty function, which must not be called.
    if (items.empty()) return ref;
    int count = int(items.size());
    // An index out of range picks the nearest pill: of three items, 7 becomes 2 and -1 becomes 0.
    selected = std::clamp(selected, 0, count - 1);
    ref.container = parent->add<Node>();
    ref.container->setFlexDirection(Flex::Row);
    ref.container->setHeight(32);
    ref.container->setCornerRadius(10);
    ref.container->setBackground(rgba(theme.pillsBackground));
    // Shared by the click handlers and setSelected, so that both work from the same selection. It
    // holds plain pointers and does not keep the pills alive.
    auto state = std::make_shared<SegPillsState>();
    state->count = count;
    state->selected = selected;
    for (int i = 0; i < count; ++i) {
        auto* pill = ref.container->add<Button>();
        pill->label->setText(items[size_t(i)]);
        pill->setHeight(32);
        pill->setPaddingLeft(16);
        pill->setPaddingRight(16);
        setButtonFontSize(pill, 13);
        pill->setCornerRadius(10);
        pill->setFlexDirection(Flex::Row);
        pill->setJustifyContent(Flex::JustifyCenter);
        pill->setAlignItems(Flex::AlignCenter);
        stylePill(pill, i == selected);
        pill->clickEvent.add([state, i, onSelect](Button*) {
            // Clicking the current pill is not a change, so onSelect does not fire for it.
            if (i == state->selected) return;
            state->selected = i;
            // The button list is read at click time, when it is complete, although this handler is
            // added while it is still being filled.
            for (int k = 0; k < state->count; ++k) stylePill(state->buttons[size_t(k)], k == i);
            if (onSelect) onSelect(i);
        });
        state->buttons.push_back(pill);
    }
    ref.buttons = state->buttons;
    ref.state = state;
    // An index out of range or already selected is ignored. The pills must still exist when this
    // is called, as it restyles them through the stored pointers.
    ref.setSelected = [state](int i) {
        if (i < 0 || i >= state->count || i == state->selected) return;
        state->selected = i;
        for (int k = 0; k < state->count; ++k) stylePill(state->buttons[size_t(k)], k == i);
    };
    return ref;
}

// ---- feature tips

const std::wstring& featureTipFor(const std::wstring& title) {
    // Built on the first call and keyed by the exact title shown, so rewording a title in a page
    // also needs its key changed here, or its mark disappears.
    static const std::map<std::wstring, std::wstring> table = {
        {L"开机自启", L"登录系统后自动启动"},
        {L"以管理员身份运行", L"避免因权限不足导致快捷键注册失败、无法截取高权限窗口等问题"},
        {L"查找窗口元素", L"截图时识别并框选窗口内的子元素"},
        {L"“取消”弹窗", L"已绘制标注时，截图里按取消会先确认，避免误触丢失内容"},
        {L"截图自动保存", L"按键取消或关闭截图时，自动把选区内容保存至截图目录"},
        {L"滚动后执行",
         L"鼠标滚轮在贴图上滚动时执行的操作：以光标为中心缩放、朝对向边缘缩放，或调整画面透明度（与贴图编辑工具栏里的「透明度」是同一个值）"},
        {L"自动文本识别", L"贴图后自动进行文本识别"},
        {L"自动缩放窗口", L"贴图超出显示器时自动缩放窗口，完整显示内容"},
        {L"托盘图标", L"在系统托盘显示图标"},
        {L"功能提示", L"在设置项旁显示说明问号，悬停查看"},
        {L"单击托盘执行", L"单击托盘图标的操作，右键仍是托盘菜单"},
        {L"双击后执行", L"双击贴图时执行的操作"},
        {L"默认工具", L"进入全屏画布时默认选中的工具"},
        {L"工具栏贴边", L"贴边时吸附上/下边缘，或收起到顶部，鼠标移到边缘临时显示"},
        {L"编码模式", L"自动使用系统自带、稳定的软件 H.264；需要更小体积可手动选 H.265（需本机有 HEVC 编码器）"},
        {L"编码质量", L"质量越高画面越清晰，文件体积也越大"},
        {L"硬件加速", L"默认关闭；开启后使用显卡硬件编码器，驱动/编码器不兼容时可能导致录制失败或崩溃"},
        {L"视频清晰度", L"输出高度上限：区域更高时等比缩小，不放大"},
        {L"动图清晰度", L"动图的输出高度上限，同样只缩不放"},
        {L"动图格式", L"GIF 兼容最好 / WebP 体积最小 / APNG 无损"},
        {L"麦克风", L"选择录制使用的麦克风，无设备时使用系统默认"},
        {L"截图文件路径", L"截图的保存位置，留空用默认目录"},
        {L"录屏文件路径", L"录屏与动图的保存位置，留空用默认目录"},
        {L"文件保留天数", L"超过该天数的截图/录屏文件会自动清理；「永久保留」则不再自动清理"},
        {L"停用历史记录", L"隐藏侧栏、托盘菜单和快捷键里的历史入口；功能使用不受影响"},
        {L"字典模式", L"点击译文中的英文单词，即可查看详细释义"},
        {L"快捷键提示", L"显示当前工具快捷键"},
        {L"排除工具栏", L"避免录屏工具栏被录入画面"},
        {L"记录操作按键", L"鼠标穿透模式下：在录制画面左侧或右侧显示当前使用的按键"},
        {L"选框鼠标跟随", L"鼠标穿透模式下：光标靠近选区边缘时，选区整体跟着移动"},
        {L"鼠标高亮提醒", L"录制时在光标下显示半透明色块，便于在画面中定位光标；点击色块或输入色号可自定义颜色"},
        {L"标注默认值", L"设置线迹标注类工具默认宽度，默认是4"},
        {L"记忆工具样式", L"记住上次标注工具样式，下次截图自动复用"},
        {L"工具循环", L"在工具栏的绘图工具之间按顺序循环切换"},
        {L"开始/暂停录制", L"临时全局键：开始/暂停屏幕录制"},
        {L"鼠标穿透", L"临时全局键：启用后鼠标可以正常控制电脑"},
        {L"隐藏/显示工具栏", L"临时全局键：可以隐藏/显示全屏画布工具栏"},
    };
    // Static, so that the returned reference stays valid when the title is not found.
    static const std::wstring empty;
    auto it = table.find(title);
    return it == table.end() ? empty : it->second;
}

Button* addFeatureTip(Node* parent, const std::wstring& tip) {
    // Null is a normal result, and the callers here ignore it. Marks are not created while tips
    // are off, and applyFeatureTips can show only marks that exist, so such a page has to be built
    // again to get them.
    if (!parent || tip.empty() || !g_tipHost || !featureTipsOn()) return nullptr;
    auto* button = parent->add<Button>();
    // A private-use code point has no standard shape, so the picture depends on the font set on
    // the next line.
    button->label->setText(L"\xE657");
    button->label->setFontFamily(L"font_family");
    button->label->setFontSize(16);
    button->setTextColor(rgba(isDarkTheme ? 0x434343FF : 0xE5E5E5FF));
    button->setHoverTextColor(rgba(theme.textPrimary));
    button->setSize(18, 18);
    button->setPaddingAll(0);
    button->setMarginLeft(6);
    button->setFlexShrink(0);
    button->setFlexDirection(Flex::Row);
    button->setJustifyContent(Flex::JustifyCenter);
    button->setAlignItems(Flex::AlignCenter);
    g_tipHost->bind(button, tip);
    // The token lets applyFeatureTips recognise a mark that was destroyed with its page.
    g_tipButtons.push_back({button, button->aliveToken()});
    return button;
}

void setTipHost(HoverTip* tip) {
    g_tipHost = tip;
    // Marks made for the former host are forgotten, so applyFeatureTips no longer reaches them;
    // set the host first, then build the page.
    g_tipButtons.clear();
}

HoverTip* tipHost() { return g_tipHost; }

size_t featureTipCount() { return g_tipButtons.size(); }

void applyFeatureTips() {
    bool on = featureTipsOn();
    // Must come before the loop, which uses the raw button pointers without checking them.
    std::erase_if(g_tipButtons, [](const TipEntry& e) { return e.alive.expired(); });
    for (auto& entry : g_tipButtons) {
        if (on)
            entry.button->show();
        else
            entry.button->hide();
    }
}

// Returns the label rather than the row around it, so the caller can change the caption later.
Label* labelWithTip(Node* parent, const std::wstring& title, const std::wstring& tip) {
    auto* row = parent->add<Node>();
    row->setFlexDirection(Flex::Row);
    row->setAlignItems(Flex::AlignCenter);
    row->setWidthPercent(100);
    row->setMarginTop(12);
    row->setMarginBottom(8);
    auto* label = row->add<Label>();
    label->setText(title);
    label->setFontSize(12);
    label->setTextColor(rgba(theme.textMuted));
    label->setFlexShrink(1);
    addFeatureTip(row, tip);
    return label;
}

Label* tipLabel(Node* parent, const std::wstring& title) { return labelWithTip(parent, title, featureTipFor(title)); }

}  // namespace SettingUi
