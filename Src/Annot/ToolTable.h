#pragma once
// The twelve annotation tools the tool bars offer: ids, names, icon glyphs, the configuration section of
// their style, their variants (forms) and numeric properties. Read-only, built before the entry point runs.
#include <string>
#include <vector>

#include "Annot/ToolId.h"


// One variant of a tool; `id` is what the configuration stores under the tool's design key.
struct ToolForm {
    int id;
    const wchar_t* glyph;
    const wchar_t* labelKey;
    int formFlag;
    const wchar_t* overlayGlyph;  // drawn over the glyph in the tool bars, or null
};

// One numeric property with its range and default.
struct ToolProp {
    const wchar_t* name;
    const wchar_t* labelKey;
    int min, max, defaultValue;
};

struct ToolDesc {
    ToolId tool;
    const wchar_t* labelKey;
    const wchar_t* glyph;
    const wchar_t* section;    // key inside "toolDesign"; tools sharing a style share it
    const wchar_t* designKey;  // the integer that selects the form, or null
    const std::vector<ToolForm>* forms;
    const std::vector<ToolProp>* props;

    // The name stored for the tool.
    const wchar_t* id() const { return toolName(tool); }
    // The form whose id is stored in the configuration, else the first; null for a tool without forms.
    const ToolForm* currentForm() const;
};

extern const std::vector<ToolDesc> toolTable;
// Used by the settings page in place of the rectangle's own list while its form is polygon (2) or star (3).
extern const std::vector<ToolProp> polygonToolProps;
extern const std::vector<ToolProp> starToolProps;

// The current id of a tool: "laser-pointer" is "laser", "serial-number" is "number".
std::wstring canonicalToolId(const std::wstring& id);
// The tool of that id (older ids mapped first), or null.
const ToolDesc* findToolDesc(const std::wstring& id);
const ToolDesc* findToolDesc(ToolId tool);

// Width property and range of a tool, in the property's units.
struct WidthRange {
    ToolId tool;
    const wchar_t* property;
    float min, max, defaultValue;
};
// The tool's row of the width-range table, or null.
const WidthRange* findWidthRange(ToolId tool);
