// The recognition entry: which engines run, in which order, and which failure is returned.
#include "OcrFixture.h"

class RecognizeTextTest : public OcrFixture {};

TEST_F(RecognizeTextTest, EngineSettingOrdersTheEnginesAndFallsBackOnRetryableFailures) {
    installOffline();
    addBox(100, 100, 400, 140, 0.98f, "hello world");
    std::vector<uint8_t> image = whiteImage(1200, 600);
    struct Case {
        int setting;
        bool fallback;  // the system engine runs first and fails under Wine
    };
    for (Case c : {Case{4, true}, Case{0, false}, Case{1, false}, Case{2, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.setting);
        setting->setFeatureInt(L"ocrEngine", c.setting);
        OcrResult r = recognizeText(1200, 600, image.data());
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.engine, 0);
        EXPECT_EQ(r.fallbackUsed, c.fallback);
        EXPECT_EQ(r.text, L"hello world");
    }
}

TEST_F(RecognizeTextTest, WithoutTheOfflineEngineOnlyTheSystemEngineRuns) {
    installModels(0);  // model files alone do not make the offline engine available
    std::vector<uint8_t> image = whiteImage(64, 32);
    OcrResult r = recognizeText(64, 32, image.data());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.engine, 4);
    EXPECT_TRUE(r.retryable);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(r.error.find(L"PP-OCRv6"), std::wstring::npos) << r.error;
}

TEST_F(RecognizeTextTest, NonRetryableFailuresStopTheTrial) {
    installOffline();  // the stand-in returns no lines
    std::vector<uint8_t> image = whiteImage(1200, 600);
    OcrResult none = recognizeText(1200, 600, image.data());
    EXPECT_EQ(none.error, L"PP-OCRv6 未识别到文字");
    EXPECT_EQ(none.engine, 0);
    EXPECT_FALSE(none.retryable);

    for (int engineSetting : {0, 4}) {
        setting->setFeatureInt(L"ocrEngine", engineSetting);
        OcrResult empty = recognizeText(0, 600, image.data());
        EXPECT_EQ(empty.error, L"图片为空");
        EXPECT_FALSE(empty.retryable);
        EXPECT_EQ(empty.engine, engineSetting);  // the first engine answered, no other ran
    }
}

TEST_F(RecognizeTextTest, WhenBothEnginesFailTheFirstEnginesErrorIsReturned) {
    installOffline();
    setInfo(0, 4096);  // the runtime reports an unusable capacity: a retryable failure
    std::vector<uint8_t> image = whiteImage(1200, 600);

    OcrResult offlineFirst = recognizeText(1200, 600, image.data());
    EXPECT_EQ(offlineFirst.error, L"PP-OCRv6 输出容量无效");
    EXPECT_EQ(offlineFirst.engine, 0);
    EXPECT_TRUE(offlineFirst.retryable);

    setting->setFeatureInt(L"ocrEngine", 4);
    OcrResult systemFirst = recognizeText(1200, 600, image.data());
    EXPECT_EQ(systemFirst.engine, 4);
    EXPECT_TRUE(systemFirst.retryable);
    EXPECT_NE(systemFirst.error, L"PP-OCRv6 输出容量无效");
}
