#pragma once
// The settings-style kit shared by the settings centre and the other page-like windows: push buttons, cards,
// section headers, settings rows with switches, segmented pills and drop-downs, the feature-tip marks beside
// titles, and a few layout helpers. Every builder adds nodes to the given parent and returns them. UI thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Nimb/Button.h"
#include "Nimb/Label.h"

namespace SettingUi {

class HoverTip;

enum class BtnVariant { Primary = 0, Outline = 1, Ghost = 2, Danger = 3 };

struct RowRef {
    Nimb::Node* row = nullptr;
    Nimb::Node* textColumn = nullptr;
    Nimb::Node* titleRow = nullptr;
    Nimb::Node* control = nullptr;
    Nimb::Label* title = nullptr;
    Nimb::Label* desc = nullptr;
};

struct SegPillsState {
    std::vector<Nimb::Button*> buttons;
    int count = 0;
    int selected = 0;
};

struct SegmentedPillsRef {
    Nimb::Node* container = nullptr;
    std::vector<Nimb::Button*> buttons;
    std::shared_ptr<SegPillsState> state;
    // Selects a pill without calling back.
    std::function<void(int)> setSelected;
};

// 0xRRGGBBAA to the toolkit's colour.
inline Nimb::Color rgba(uint32_t value) { return Nimb::Color::fromRgba(value); }

Nimb::Button* makeBtn(Nimb::Node* parent, const std::wstring& text, std::function<void()> onClick, float width,
                      BtnVariant variant);
Nimb::Button* primaryButton(Nimb::Node* parent, const std::wstring& text, std::function<void()> onClick,
                            float width = 0);
Nimb::Button* outlineBtn(Nimb::Node* parent, const std::wstring& text, std::function<void()> onClick,
                         float width = 0);
Nimb::Button* ghostButton(Nimb::Node* parent, const std::wstring& text, std::function<void()> onClick,
                          float width = 0);

// A label with its text, size in DIPs and colour (0xRRGGBBAA).
Nimb::Label* addLabel(Nimb::Node* parent, const std::wstring& text, float size, uint32_t color);
Nimb::Node* card(Nimb::Node* parent);
Nimb::Node* column(Nimb::Node* parent);
Nimb::Node* sectionHeader(Nimb::Node* parent, const std::wstring& title, const std::wstring& subtitle,
                          const std::wstring& tip, Nimb::Node** outTitleRow = nullptr);

// A row 44 high (52 with a description) with the title on the left and a slot for a control on the right.
RowRef settingRow(Nimb::Node* parent, const std::wstring& title, const std::wstring& desc, float controlHeight,
                  const std::wstring& tip = {});

void arrangeTwoColumns(Nimb::Node* container);
void trimLastMargins(Nimb::Node* node);
// Attaches a detached node to parent, which then owns it.
void adoptChild(Nimb::Node* parent, Nimb::Node* child);

// Styles a button as an on/off switch (44 x 24 with a knob); calling it again only moves the knob.
void setToggle(Nimb::Button* toggle, bool on);
Nimb::Button* toggleRow(Nimb::Node* parent, const std::wstring& title, const std::wstring& desc, bool on,
                        std::function<void(bool)> onChange, bool flag = false, const std::wstring& tip = {});

SegmentedPillsRef segmentedPills(Nimb::Node* parent, const std::vector<std::wstring>& items, int selected,
                                 std::function<void(int)> onSelect);

// ---- feature tips: the question marks beside titles, explained in the window's hover bubble
const std::wstring& featureTipFor(const std::wstring& title);
Nimb::Button* addFeatureTip(Nimb::Node* parent, const std::wstring& tip);
void setTipHost(HoverTip* tip);
HoverTip* tipHost();
void applyFeatureTips();
Nimb::Label* labelWithTip(Nimb::Node* parent, const std::wstring& title, const std::wstring& tip);
Nimb::Label* tipLabel(Nimb::Node* parent, const std::wstring& title);
// The marks made since the last setTipHost, destroyed ones included until applyFeatureTips drops them.
size_t featureTipCount();

// ---- drop-down select
Nimb::Button* selectDdl(Nimb::Node* parent, const std::vector<std::wstring>& items, int selected,
                        std::function<void(int, const std::wstring&)> onSelect, bool compact = false,
                        const std::vector<std::wstring>& secondTexts = {}, const std::wstring& text = {});
Nimb::Button* selectRow(Nimb::Node* parent, const std::wstring& title, const std::wstring& desc,
                        const std::vector<std::wstring>& items, int selected,
                        std::function<void(int, const std::wstring&)> onSelect, bool flag = false,
                        const std::wstring& tip = {});
// The toggle and select rows without description and tip.
Nimb::Button* simpleToggleRow(Nimb::Node* parent, const std::wstring& title, bool on,
                              std::function<void(bool)> onChange);
Nimb::Button* simpleSelectRow(Nimb::Node* parent, const std::wstring& title, const std::vector<std::wstring>& items,
                              int selected, std::function<void(int, const std::wstring&)> onSelect);
void setDdlText(Nimb::Button* button, const std::wstring& text);
void setDdlIndex(Nimb::Button* button, int index);
// The caption a drop-down shows and its selected position (-1: none).
std::wstring ddlText(Nimb::Button* button);
int ddlIndex(Nimb::Button* button);

// A label drawn upside down (the chevron of an open drop-down's header).
class FlipVLabel : public Nimb::Label {
public:
    using Nimb::Label::Label;
    void applyLayout() override;
};

}  // namespace SettingUi
