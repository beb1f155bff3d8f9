// Entry point of Korvane.exe: brings the resident program up in a fixed order, runs the message loop and tears
// everything down in a fixed order.
#include <windows.h>
#include <objbase.h>

#include <cwchar>
#include <memory>

#include "App/App.h"
#include "App/DelayLoad.h"
#include "App/Startup.h"
#include "Core/SelfTest.h"
#include "Core/Setting.h"
#include "Core/SingleInstance.h"
#include "Nimb/GraphicsDevice.h"
#include "Plugin/PluginHost.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    handleMissingSystemLibraries();
    limitLibrarySearch();
    // The self-test runs alone: nothing else of the program starts.
    if (wcsstr(GetCommandLineW(), L"--selftest"))
        return runSelfTest({selfTestShapes, selfTestPenCurves, selfTestMagnifier, selfTestCursorBitmaps,
                            selfTestConfigMerge, selfTestBlacklist, selfTestLongStitch, selfTestFowStore,
                            selfTestFileNames});

    noteStartupStep(L"entry");
    auto guard = std::make_unique<RunGuard>();
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
        // Nothing can run without COM and the application object.
        OutputDebugStringW(L"[Korvane] COM could not be initialised\n");
        return -1;
    }
    App* app = createApp();
    if (!app) {
        MessageBoxW(nullptr, L"无法创建DispatcherQueueController", L"系统提示", MB_OK);
        ExitProcess(DWORD(-1));
    }
    app->args = parseCommandLineArgs(GetCommandLineW());
    Nimb::GraphicsDevice::addPrivateFonts({L"icon.ttf"});
    registerExitHandler();

    auto waitPid = app->args.find(L"--wait-pid");
    if (waitPid != app->args.end()) waitForProcess(waitPid->second);

    bool suspendHotkeys = false;
    auto autoQuit = app->args.find(L"--auto-quit");
    if (autoQuit != app->args.end() && autoQuit->second == L"true") {
        autoQuitMode = true;
    } else {
        InstanceDecision decision = enforceSingleInstance();
        if (!decision.proceed && App::instance) ExitProcess(0);
        suspendHotkeys = !decision.hotkeysActive;
    }

    noteStartupStep(L"single instance");
    startSetting(new Setting());
    if (suspendHotkeys) Setting::instance->suspendHotkeys(true);
    noteStartupStep(L"setting");
    loadLanguage();
    PluginHost::load();
    if (restartAsAdministratorIfAsked()) ExitProcess(0);
    Setting::instance->syncAutoStartExe();
    noteStartupStep(L"plug-in and autostart entry");
    openFirstWindow();
    noteStartupStep(L"first window");
    // What the first window does not need comes after it.
    tidyStoresAfterStart();
    noteStartupStep(L"stores tidied");

    runGuard = std::move(guard);
    startThreadTimers();

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }

    shutdownApplication();
    releaseApp();
    return 0;
}
