// The clipboard watch's record of the program's own clipboard writes. Stands here until the watch itself is built.
#include <cstdint>

uint32_t lastOwnClipboardSequence = 0;
