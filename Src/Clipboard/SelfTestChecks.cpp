#include "Core/SelfTest.h"

// Link point: the blacklist rule checks come with the clipboard history.
void selfTestBlacklist() {}
// Link point: the encrypted store checks come with the clipboard history.
void selfTestFowStore() {}
