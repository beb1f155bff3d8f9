#include "Translate/OfflineTranslator.h"

// Link point: the offline engine comes with the translation subsystem.
void unloadOfflineTranslator() {}
