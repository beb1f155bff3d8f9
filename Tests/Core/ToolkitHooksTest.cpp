// The services are the toolkit's host: the application object lists its windows and takes its tasks, and the
// settings installed as Setting::instance answer the toolkit's feature switches, theme and data folder.
#include <gtest/gtest.h>

#include "Nimb/Host.h"
#include "Nimb/WinBase.h"
#include "SettingFixture.h"
#include "Support/TestApp.h"

namespace {

using SettingHooks = SettingFixture;

TEST_F(SettingHooks, TheInstalledSettingsAnswerTheToolkit) {
    auto setting = withDoc(LR"({"features":{"appTheme":2,"featureTips":false}})");
    std::wstring folder;
    Setting::instance = nullptr;
    EXPECT_FALSE(Nimb::hostFeatureBool(L"featureTips", true));
    EXPECT_EQ(Nimb::hostAppTheme(), -1);
    EXPECT_FALSE(Nimb::hostDataDir(folder));

    Setting::instance = setting.get();
    EXPECT_FALSE(Nimb::hostFeatureBool(L"featureTips", true));
    EXPECT_TRUE(Nimb::hostFeatureBool(L"notSet", true));
    EXPECT_EQ(Nimb::hostAppTheme(), 2);
    ASSERT_TRUE(Nimb::hostDataDir(folder));
    EXPECT_EQ(folder, data.path());
    setting->setFeatureBool(L"featureTips", true);
    EXPECT_TRUE(Nimb::hostFeatureBool(L"featureTips", false));
    setting->configDoc = Rt::JsonObject::Parse(LR"({"features":{"appTheme":1}})");
    EXPECT_EQ(Nimb::hostAppTheme(), 1);
    Setting::instance = nullptr;
}

TEST(AppHooks, TheApplicationListsTheWindowsAndRunsThePostedTasks) {
    // Its own application: one left as the instance would take the messages that the settings tests await.
    AppOnThisThread scoped;
    AppContext& app = scoped.app;
    size_t before = app.windows.size();
    {
        Nimb::WinBase window;
        ASSERT_EQ(app.windows.size(), before + 1);
        EXPECT_EQ(app.windows.back(), &window);
    }
    EXPECT_EQ(app.windows.size(), before);

    bool ran = false;
    ASSERT_TRUE(Nimb::postToUi([&] { ran = true; }));
    app.dispatcherQueue->drain();
    EXPECT_TRUE(ran);
}

}  // namespace
