#pragma once
// A scratch component folder with the offline runtime stand-in and model files, under a scratch Setting.
#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Core/TempSetting.h"
#include "Ocr/OcrComponents.h"
#include "Ocr/OcrServices.h"
#include "Ocr/PpOcrRuntime.h"

class OcrFixture : public TempSettingTest {
protected:
    HMODULE stand = nullptr;
    void (*resetLines)() = nullptr;
    void (*addLine)(const float* corners, float score, const char* text) = nullptr;
    void (*setInfo)(uint32_t lines, uint64_t text) = nullptr;
    void (*setNeedBump)(uint32_t bump) = nullptr;
    void (*lastRun)(int32_t* width, int32_t* height, uint32_t* runs) = nullptr;

    void SetUp() override {
        TempSettingTest::SetUp();
        CreateDirectoryW(root.file(L"plugin").c_str(), nullptr);
        setting->setPluginDir(root.file(L"plugin"));
    }
    void TearDown() override {
        releasePpOcrRuntime();
        if (stand) FreeLibrary(stand);
        TempSettingTest::TearDown();
    }

    // Installs the stand-in runtime (built beside the test program) and binds its set-up entries.
    void installRuntime(const wchar_t* builtName = L"ppocr_double.dll") {
        std::wstring dir = ocrRuntimeDir();
        SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
        std::wstring target = dir + L"\\lw_ppocr_c.dll";
        ASSERT_TRUE(CopyFileW((TestUtil::moduleDir() + L"\\" + builtName).c_str(), target.c_str(), FALSE));
        stand = LoadLibraryW(target.c_str());
        ASSERT_TRUE(stand);
        resetLines = reinterpret_cast<decltype(resetLines)>(GetProcAddress(stand, "double_reset"));
        addLine = reinterpret_cast<decltype(addLine)>(GetProcAddress(stand, "double_add_line"));
        setInfo = reinterpret_cast<decltype(setInfo)>(GetProcAddress(stand, "double_set_info"));
        setNeedBump = reinterpret_cast<decltype(setNeedBump)>(GetProcAddress(stand, "double_set_need_bump"));
        lastRun = reinterpret_cast<decltype(lastRun)>(GetProcAddress(stand, "double_last_run"));
        ASSERT_TRUE(resetLines && addLine && setInfo && setNeedBump && lastRun);
        resetLines();
    }
    // The four model files of a pack, with a marker of another version (an outdated pack still runs).
    void installModels(int variant) {
        std::wstring dir = ocrModelPackDir(variant);
        for (const wchar_t* name : {L"det.lwm", L"cls.lwm", L"rec.lwm", L"ppocr_keys.txt"}) makeFile(dir + L"\\" + name);
        makeFile(dir + L"\\pack.id", "ppocrv6-tiny-1.0.0");
    }
    void installOffline() {
        installRuntime();
        installModels(0);
    }
    // An axis-aligned line given by its corners from the top left, clockwise.
    void addBox(float x0, float y0, float x1, float y1, float score, const char* text) {
        const float corners[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
        addLine(corners, score, text);
    }

    static std::vector<uint8_t> whiteImage(int width, int height) {
        return std::vector<uint8_t>(size_t(width) * height * 4, 255);
    }
};
