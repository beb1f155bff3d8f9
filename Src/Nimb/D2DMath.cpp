// Direct2D's rotation matrix, computed here instead of imported: the program binds d2d1.dll on first use, and the
// first call through such a binding does not keep float arguments (see CMakeLists.txt). Same result as d2d1.dll's.
#include <d2d1.h>

#include <cmath>

extern "C" void WINAPI D2D1MakeRotateMatrix(FLOAT angle, D2D1_POINT_2F center, D2D1_MATRIX_3X2_F* matrix) {
    const double radians = double(angle) * (3.14159265358979323846 / 180.0);
    const float s = float(std::sin(radians)), c = float(std::cos(radians));
    matrix->_11 = c;
    matrix->_12 = s;
    matrix->_21 = -s;
    matrix->_22 = c;
    matrix->_31 = center.x - center.x * c + center.y * s;
    matrix->_32 = center.y - center.x * s - center.y * c;
}
