#pragma once
// The per-tool style settings of config.json "features": the designed defaults in "toolDesign" (read only here),
// the last style of each tool in "toolLast" (read and written only while "rememberToolStyle" is on), the widths a
// row starts with, and the order of a tool's variants.
#include <string>
#include <vector>

#include "Annot/ToolTable.h"

// "rememberToolStyle" (false without settings).
bool rememberToolStyle();
// features.toolDesign.<tool>.<key> truncated toward zero, else the default.
int readToolDesignInt(const wchar_t* tool, const wchar_t* key, int def);
// "toolDesign" is an object holding an object for the tool.
bool hasToolDesignEntry(const wchar_t* tool);
// features.toolLast.<tool>.<key> while "rememberToolStyle" is on, else the default.
int readToolLastInt(const wchar_t* tool, const wchar_t* key, int def);
// Stores features.toolLast.<tool>.<key> and saves config.json, only while "rememberToolStyle" is on.
void writeToolLastInt(const wchar_t* tool, const wchar_t* key, int value);
// The remembered ("toolLast", while remembering) or designed ("toolDesign", when not negative) width clamped to
// [min, max]; false leaves out alone.
bool readSavedWidth(const wchar_t* tool, const wchar_t* lastKey, const wchar_t* designKey, float min, float max,
                    float* out);
// "toolDefaultWidth" clamped to 1..10 for the stroke tools (rect, arrow, pen, highlight), else the fallback.
float defaultToolWidth(ToolId toolId, float fallback);
// The tool's variants in the order of its "toolDesign" "order" string (comma-separated form ids), the rest in
// table order, without those of the excluded form.
std::vector<ToolForm> toolVariantsExcept(ToolId toolId, int excludedForm);
