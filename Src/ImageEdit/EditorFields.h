#pragma once
// The editor's panel pieces: number fields (a single-line box inside a rounded field with the grey "PX" unit at
// its right edge), absolutely placed nodes, dividers and captions.
#include <string>

#include "ImageEdit/WinImageEdit.h"
#include "Nimb/Label.h"
#include "Nimb/Node.h"
#include "Nimb/TextBox.h"

// Adds the box at x, w wide and as tall as the field, and the unit label (into unitOut when given); returns the box.
Nimb::TextBox* addPixelBox(Nimb::Node* field, float x, float w, const wchar_t* placeholder,
                           Nimb::Label** unitOut = nullptr);
Nimb::Node* absoluteNode(Nimb::Node* parent, float x, float y, float w, float h);
// A 202 x 1 line in the palette's divider colour at (1, y).
void addDivider(Nimb::Node* parent, float y);
// A caption at font 12 in the label colour, 16 high.
Nimb::Label* addCaption(Nimb::Node* parent, float x, float y, float w, const std::wstring& text);
// The row's box shows the rounded value and its slider takes it.
void syncNumProp(WinImageEdit::NumProp& prop);
