// The Korvane.exe process helpers of the core tests, built into this program too.
#include "Core/ProcessTestSupport.cpp"
