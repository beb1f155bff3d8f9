/*
 * Builds the log line in 256 bytes on the stack, cutting longer text and logging null as empty.
 */
#include "Nimb/CallbackGuard.h"

#include <cstdio>

namespace Nimb {

void logCallbackFailure(UINT message, const char* what) noexcept {
    char line[256];
    snprintf(line, sizeof line, "[Korvane] message 0x%04X failed and got the default handling: %s\n", message,
             what ? what : "");
    OutputDebugStringA(line);
}

}  // namespace Nimb
