#pragma once
// Frees the offline translation engine.
void unloadOfflineTranslator();
