#pragma once
// The editor's number fields: a single-line box inside a rounded field with the grey "PX" unit at its right edge.
#include "Nimb/Node.h"
#include "Nimb/TextBox.h"

// Adds the box at x, w wide and as tall as the field, and the unit label; returns the box.
Nimb::TextBox* addPixelBox(Nimb::Node* field, float x, float w, const wchar_t* placeholder);
