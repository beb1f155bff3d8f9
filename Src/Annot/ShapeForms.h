#pragma once
// The forms of the shapes that come in several. Their numbers are what the configuration stores.

// The outline of a rectangle-tool shape (an ellipse is a shape of its own).
enum class RectForm { Rounded = 0, Polygon = 1, Star = 2 };
// The form itself, or Rounded for a number no form has.
inline RectForm knownRectForm(RectForm form) {
    return form == RectForm::Polygon || form == RectForm::Star ? form : RectForm::Rounded;
}

// The line tool's forms: a plain or wavy line, a speech bubble, an angle, a dimension line, a burst bubble.
enum class LineForm { Plain = 0, Wave = 1, Bubble = 2, Angle = 3, Dimension = 4, Burst = 5 };

// What a number marker shows: a number, letters (A, B, ... AA) or an emoji.
enum class NumberForm { Digits = 0, Letters = 1, Emoji = 2 };
