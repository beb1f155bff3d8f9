#pragma once
// Where the downloadable components come from and which files of them may be installed.
#include <map>
#include <string>
#include <vector>

struct ComponentSources {
    std::wstring ppocrBase;             // release folder of the offline OCR runtime, ending in '/'
    std::vector<std::wstring> mirrors;  // https prefixes that take a complete URL appended
    std::vector<std::string> sha256;    // lower-case hex digests of the pinned component files
    std::wstring translateModelBase;    // bucket of the offline translation models, ending in '/'
    std::wstring nugetBase;             // scheme and host of the package registry serving the translation engine
    std::map<std::wstring, std::wstring> translateModelRuns;  // model run folder of each translation direction
    // Scheme and host (no trailing '/') of each online service: "google", "youdao", "bingChina", "bingGlobal",
    // "baidu", "index" (the chat-completions service) and "dict" (the dictionary).
    std::map<std::wstring, std::wstring> serviceHosts;
};

// Digests that admit code come from the built-in table only. Test programs add theirs here, in the process; nothing
// outside the process (an imported or synchronised file, the environment) can. Lower-case hex.
extern std::vector<std::string> testComponentDigests;

// The built-in table, with the "components" object of config.json laid over it: its "ppocrBase", "mirrors",
// "translateModelBase" and "nugetBase" replace the built-in ones and its "translateModelRuns" and "serviceHosts"
// entries replace those of the same name. Its "sha256" member is ignored.
ComponentSources componentSources();
// The scheme and host of one online service of the table; empty for an unknown kind.
std::wstring serviceHost(const std::wstring& kind);
// The mirror forms of a URL first, in the table's order, then the URL itself.
std::vector<std::wstring> mirrorCandidates(const std::wstring& url);

// The component folder of the plug-in and the downloadable engines.
std::wstring pluginDir();
// Lower-case hex SHA-256 of the bytes of an open file, read from its start; empty when it cannot be read.
std::string handleSha256(void* file);
// Lower-case hex SHA-256 of a file's bytes; empty when it cannot be read.
std::string fileSha256(const std::wstring& path);
// The file's digest is one of the table's.
bool isKnownComponentFile(const std::wstring& path);
