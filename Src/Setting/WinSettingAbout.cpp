#include "Core/UpdateCheck.h"

// Link point: the About page shows the result of its check here.
void onLatestTagResult(const LatestTagResult&) {}
