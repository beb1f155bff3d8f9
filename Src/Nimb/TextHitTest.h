#pragma once
// Hit tests of a DirectWrite text layout. Where the system does not offer them (Wine), they are computed from
// the layout's line and cluster metrics: left-to-right text, the layout's alignment honoured.
#include <dwrite.h>

#include <vector>

namespace Nimb {

HRESULT hitTestPoint(IDWriteTextLayout* layout, float x, float y, BOOL* isTrailingHit, BOOL* isInside,
                     DWRITE_HIT_TEST_METRICS* metrics);
HRESULT hitTestTextPosition(IDWriteTextLayout* layout, UINT32 position, BOOL isTrailingHit, float* x, float* y,
                            DWRITE_HIT_TEST_METRICS* metrics);
// The rectangles covering [start, start + length), one or more per line.
std::vector<DWRITE_HIT_TEST_METRICS> hitTestTextRange(IDWriteTextLayout* layout, UINT32 start, UINT32 length);

}  // namespace Nimb
