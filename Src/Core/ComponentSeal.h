#pragma once
// Libraries of downloaded components in an elevated process. The component folders are writable by the user, so an
// elevated install records the digest of every library (".dll") in the component's folder in the machine part of the
// registry, which only an administrator can change. Before an elevated process loads a component, every library of
// that folder must still have its recorded digest; the libraries are held open, so that nobody can replace them,
// until the component is loaded. A process without elevation loads components as before.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// Whether loads are checked and installs recorded: the process runs elevated. Tests replace it.
extern std::function<bool()> componentLoadsChecked;

// Records the digests of the folder's libraries in place of what was recorded for the folder before. Nothing
// happens when loads are not checked.
void sealComponentFolder(const std::wstring& folder);

class ComponentLoadGuard {
public:
    // Checks the libraries of the library's folder when loads are checked.
    explicit ComponentLoadGuard(const std::wstring& library);
    ~ComponentLoadGuard();
    ComponentLoadGuard(const ComponentLoadGuard&) = delete;
    ComponentLoadGuard& operator=(const ComponentLoadGuard&) = delete;

    // Empty when the library may be loaded, else why not, in words.
    const std::wstring& error() const { return error_; }
    // The library loaded with its dependencies from its own folder and the system folder; null when it may not be
    // loaded or loading fails.
    HMODULE load();

private:
    std::wstring library_;
    std::wstring error_;
    std::vector<HANDLE> held_;
};
