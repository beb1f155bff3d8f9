/*
 * Holds the static tables that describe the annotation tools and the lookups over them. A stored
 * name first passes through canonicalToolId, which replaces older spellings, then becomes a
 * ToolId, and that id selects a row of toolTable or widthRanges. Each row points to shared lists
 * of forms and properties, and currentForm combines a row with the stored setting to pick the form
 * in use. Lookups are linear and return pointers into the tables, so callers don't free them and
 * must expect null where a tool has no row.
 */
#include "Annot/ToolTable.h"

#include "Core/Setting.h"

namespace {

struct ToolNameEntry {
    ToolId id;
    const wchar_t* name;
};
// These names are stored, so changing one cuts off existing configurations unless the former
// spelling is added to olderToolNames. None and Other are left out on purpose of the lookups:
// toolName then falls through to the empty string.
const ToolNameEntry toolNames[] = {
    {ToolId::ShowCursor, L"show-cursor"}, {ToolId::Arrow, L"arrow"},         {ToolId::Line, L"line"},
    {ToolId::Dimension, L"dimension"},    {ToolId::Rect, L"rect"},           {ToolId::Pen, L"pen"},
    {ToolId::Laser, L"laser"},            {ToolId::Number, L"number"},       {ToolId::Text, L"text"},
    {ToolId::Mosaic, L"mosaic"},          {ToolId::Patina, L"patina"},       {ToolId::Watermark, L"watermark"},
    {ToolId::Highlight, L"highlight"},    {ToolId::Eraser, L"eraser"},       {ToolId::Opacity, L"opacity"},
    {ToolId::Board, L"board"},            {ToolId::DemoRec, L"demo-rec"},    {ToolId::DemoSnapshot, L"demo-snapshot"},
};
// Names that older layouts and configurations use.
const ToolNameEntry olderToolNames[] = {{ToolId::Laser, L"laser-pointer"}, {ToolId::Number, L"serial-number"}};

// The three numbers of a tool repeat those in its property list below, such as 6, 200, 24 for
// Number in numberSizeProps, so change both together. Line and Laser have a property list but no
// entry here; Opacity has an entry here but no toolTable row.
const WidthRange widthRanges[] = {
    {ToolId::Rect, L"width", 1, 64, 4},      {ToolId::Arrow, L"width", 1, 64, 4},       {ToolId::Pen, L"width", 1, 64, 4},
    {ToolId::Number, L"radius", 6, 200, 24}, {ToolId::Text, L"fontSize", 8, 333, 24},   {ToolId::Mosaic, L"width", 0, 100, 30},
    {ToolId::Patina, L"width", 0, 100, 15},  {ToolId::Watermark, L"fontSize", 12, 200, 25},
    {ToolId::Highlight, L"width", 1, 64, 4}, {ToolId::Opacity, L"percent", 10, 100, 100},
};

// The first number is the id that currentForm compares with the stored setting, not a position.
// Entries can be reordered without changing what a stored id means, but the first one is also the
// fallback.
const std::vector<ToolForm> arrowForms = {
    {0, L"\uE637", L"tool.arrowDefault", 1, nullptr}, {1, L"\uE63D", L"tool.arrowBig", 1, nullptr},
    {4, L"\uE676", L"tool.arrowFun", 1, nullptr},     {2, L"\uE61F", L"tool.arrowBoth", 1, nullptr},
    {3, L"\uE621", L"tool.arrowAnnot", 1, nullptr},
};
// Id 4 comes first, so a Line tool with nothing stored starts as tool.dimension, not as the form
// with the lowest id.
const std::vector<ToolForm> lineForms = {
    {4, L"\uE67C", L"tool.dimension", 1, nullptr},  {2, L"\uE682", L"tool.bubble", 1, nullptr},
    {5, L"\uE67D", L"tool.burst", 1, nullptr},      {3, L"\uE683", L"tool.angleAnnot", 1, nullptr},
    {1, L"\uE684", L"tool.waveLine", 1, nullptr},
};
const std::vector<ToolForm> rectForms = {
    {0, L"\uE632", L"tool.rectDefault", 1, nullptr},
    {1, L"\uE605", L"tool.ellipse", 1, nullptr},
    {2, L"\uE680", L"tool.polygon", 1, nullptr},
    {3, L"\uE681", L"tool.star", 1, nullptr},
};
const std::vector<ToolForm> penForms = {
    {0, L"\uE61A", L"tool.penDefault", 1, nullptr},
    {3, L"\uE685", L"tool.marker", 1, nullptr},
    {1, L"\uE64F", L"tool.softPen", 1, nullptr},
};
const std::vector<ToolForm> numberForms = {
    {0, L"\uE618", L"tool.numberDefault", 1, nullptr},
    {1, L"\uE607", L"tool.numberLetter", 1, nullptr},
    {2, L"\uE638", L"tool.numberEmoji", 1, nullptr},
};
const std::vector<ToolForm> mosaicForms = {
    {0, L"\uE628", L"tool.mosaic", 1, nullptr},
    {1, L"\uE633", L"tool.blur", 1, L"\uE627"},
};
const std::vector<ToolForm> highlightForms = {
    {0, L"\uE632", L"tool.highlightRect", 1, nullptr},
    {1, L"\uE605", L"tool.highlightEllipse", 1, nullptr},
};

const std::vector<ToolProp> widthProps = {{L"width", L"setting.tbInitialWidth", 1, 64, 4}};
const std::vector<ToolProp> numberSizeProps = {{L"radius", L"setting.tbInitialSize", 6, 200, 24}};
const std::vector<ToolProp> textSizeProps = {{L"fontSize", L"setting.tbInitialSize", 8, 333, 24}};
const std::vector<ToolProp> mosaicWidthProps = {{L"width", L"setting.tbInitialSize", 0, 100, 30}};
const std::vector<ToolProp> patinaProps = {{L"width", L"tool.patinaSize", 0, 100, 15}};
const std::vector<ToolProp> watermarkProps = {{L"fontSize", L"setting.tbInitialSize", 12, 200, 25}};

}  // namespace

// The rect row of toolTable points to widthProps whatever its form, so these lists have to be
// picked separately for the polygon and star forms.
const std::vector<ToolProp> polygonToolProps = {{L"sides", L"setting.tbInitialSides", 3, 20, 5},
                                                {L"width", L"setting.tbInitialWidth", 1, 64, 4}};
const std::vector<ToolProp> starToolProps = {{L"points", L"setting.tbInitialPoints", 3, 20, 5},
                                             {L"width", L"setting.tbInitialWidth", 1, 64, 4}};

// The vectors are filled during start-up, so static initializers in other source files must not
// rely on them. Laser names the same L"pen" section as Pen but has no design key or forms, so
// currentForm gives null for it.
const std::vector<ToolDesc> toolTable = {
    {ToolId::ShowCursor, L"tool.showCursor", L"\uE634", L"show-cursor", nullptr, nullptr, nullptr},
    {ToolId::Arrow, L"tool.arrow", L"\uE637", L"arrow", L"head", &arrowForms, &widthProps},
    {ToolId::Line, L"tool.line", L"\uE60D", L"line", L"form", &lineForms, &widthProps},
    {ToolId::Rect, L"tool.rect", L"\uE632", L"rect", L"form", &rectForms, &widthProps},
    {ToolId::Pen, L"tool.pen", L"\uE61A", L"pen", L"form", &penForms, &widthProps},
    {ToolId::Laser, L"tool.fadePen", L"\uE619", L"pen", nullptr, nullptr, &widthProps},
    {ToolId::Number, L"tool.number", L"\uE618", L"number", L"form", &numberForms, &numberSizeProps},
    {ToolId::Text, L"tool.text", L"\uE622", L"text", nullptr, nullptr, &textSizeProps},
    {ToolId::Mosaic, L"tool.mosaic", L"\uE628", L"mosaic", L"form", &mosaicForms, &mosaicWidthProps},
    {ToolId::Patina, L"tool.patina", L"\uE63C", L"patina", nullptr, nullptr, &patinaProps},
    {ToolId::Watermark, L"tool.watermark", L"\uE60E", L"watermark", nullptr, nullptr, &watermarkProps},
    {ToolId::Highlight, L"tool.highlight", L"\uE603", L"highlight", L"form", &highlightForms, &widthProps},
};

// Null means the tool has no forms to choose from. Otherwise a form always comes back: for Line, a
// stored 1 gives tool.waveLine, while a stored 9 matches nothing and gives the first entry, id 4.
const ToolForm* ToolDesc::currentForm() const {
    if (!forms || forms->empty() || !designKey) return nullptr;
    int first = forms->front().id;
    // The first form's id serves as the default, both when nothing is stored and while no Setting
    // instance exists.
    int stored = Setting::instance ? Setting::instance->getToolDesignInt(section, designKey, first) : first;
    for (const ToolForm& form : *forms)
        if (form.id == stored) return &form;
    return &forms->front();
}

// The match is exact and case-sensitive and knows current names only: "laser-pointer" gives Other
// unless canonicalToolId has run first.
ToolId toolIdFromName(std::wstring_view name) {
    if (name.empty()) return ToolId::None;
    for (const ToolNameEntry& entry : toolNames)
        if (name == entry.name) return entry.id;
    return ToolId::Other;
}

const wchar_t* toolName(ToolId id) {
    for (const ToolNameEntry& entry : toolNames)
        if (entry.id == id) return entry.name;
    return L"";
}

// Names that are not in the older list come back unchanged, even unknown ones, so this is no check
// of validity.
std::wstring canonicalToolId(const std::wstring& id) {
    for (const ToolNameEntry& entry : olderToolNames)
        if (id == entry.name) return toolName(entry.id);
    return id;
}

// Null for tools without a row, such as Dimension, Eraser or Board, as well as for None and Other.
const ToolDesc* findToolDesc(ToolId tool) {
    for (const ToolDesc& desc : toolTable)
        if (desc.tool == tool) return &desc;
    return nullptr;
}

// Accepts older names: "serial-number" becomes "number", then ToolId::Number, then its row. Empty
// and unknown names end in null.
const ToolDesc* findToolDesc(const std::wstring& id) {
    return findToolDesc(toolIdFromName(canonicalToolId(id)));
}

// Null means that no range is defined for the tool, as with Line, so callers need their own
// handling for it.
const WidthRange* findWidthRange(ToolId tool) {
    for (const WidthRange& r : widthRanges)
        if (tool == r.tool) return &r;
    return nullptr;
}
