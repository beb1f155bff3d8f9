#pragma once
// Helpers for the tests of downloaded components (the services' installers and their load checks).
#include <string>
#include <vector>

namespace TestUtil {

// Records the folder's libraries as an elevated install would, so that an elevated Korvane.exe loads them.
void sealComponents(const std::wstring& folder);
// Lets the component installers of this process accept files with these digests (lower-case hex), in place of
// those it allowed before; an empty list allows none beyond the program's own table.
void allowComponentDigests(const std::vector<std::wstring>& digests);

}  // namespace TestUtil
