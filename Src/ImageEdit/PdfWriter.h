#pragma once
// Pieces of the PDF writer (DocPageList::writePdf) that are worth seeing on their own.
#include <string>

// A size in points: fixed with two decimals, trailing zeros and then a trailing point removed ("750.75", "751.5",
// "750"). The decimal separator is "." whatever the locale.
std::string pdfNumber(double value);
