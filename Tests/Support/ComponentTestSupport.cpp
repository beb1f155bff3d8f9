#include "Support/ComponentTestSupport.h"

#include "Core/ComponentSeal.h"
#include "Core/ComponentSources.h"
#include "Support/TestUtil.h"

namespace {

// Wine runs every process elevated; the tests place component doubles by hand, so their loads are checked only
// where a test asks for it (the elevated road has tests of its own, and program tests seal what they place).
const bool componentChecksOff = TestUtil::registerStartStep([] { componentLoadsChecked = [] { return false; }; });

}  // namespace

namespace TestUtil {

void sealComponents(const std::wstring& folder) {
    auto saved = componentLoadsChecked;
    componentLoadsChecked = [] { return true; };
    sealComponentFolder(folder);
    componentLoadsChecked = saved;
}

void allowComponentDigests(const std::vector<std::wstring>& digests) {
    testComponentDigests.clear();
    for (const std::wstring& d : digests) testComponentDigests.push_back(std::string(d.begin(), d.end()));
}

}  // namespace TestUtil
