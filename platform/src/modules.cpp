// LoadLibraryA, GetProcAddress and FreeLibrary over libraries in the executable's
// folder, or, where the system answers, over the system's own libraries.
#include "objects.h"
#include "platform/modules.h"
#include "system_calls.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <optional>

namespace {

using platform::detail::KernelObject;

struct Module final : KernelObject {
    void* library = nullptr;                   // from openLibraryFile
    std::optional<platform::ProcTable> procs;  // a stand-in registered by a test
    ~Module() override
    {
        if (library)
            platform::detail::closeLibraryFile(library);
    }
};

struct StandIns {
    std::mutex mutex;
    std::map<std::string, platform::ProcTable> modules;  // by lower-case base name
};

StandIns& standIns()
{
    static StandIns s;
    return s;
}

// "WNASPI32.DLL" -> "wnaspi32"; empty when the name is not a plain library name.
std::string baseNameOf(const std::string& windowsName)
{
    std::string name;
    for (char c : windowsName)
        name.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0)
        name.resize(name.size() - 4);
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
        }))
        return {};
    return name;
}

std::optional<platform::ProcTable> standInFor(const std::string& windowsName)
{
    std::lock_guard lock(standIns().mutex);
    auto it = standIns().modules.find(baseNameOf(windowsName));
    if (it == standIns().modules.end() || it->first.empty())
        return std::nullopt;
    return it->second;
}

HMODULE fail(DWORD error)
{
    SetLastError(error);
    return nullptr;
}

}  // namespace

namespace platform {

void registerModuleForTesting(const std::string& windowsName, ProcTable procs)
{
    std::lock_guard lock(standIns().mutex);
    standIns().modules[baseNameOf(windowsName)] = std::move(procs);
}

void unregisterModuleForTesting(const std::string& windowsName)
{
    std::lock_guard lock(standIns().mutex);
    standIns().modules.erase(baseNameOf(windowsName));
}

namespace {
// The folder of the running executable, empty when it cannot be told.
std::string executableFolder()
{
    char path[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return {};
    std::string p(path, n);
#ifdef _WIN32
    size_t slash = p.find_last_of("\\/");
#else
    size_t slash = p.rfind('/');
#endif
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}
}  // namespace

std::string libraryFileFor(const std::string& windowsName)
{
    std::string base = baseNameOf(windowsName);
    std::string folder = executableFolder();
    if (base.empty() || folder.empty())
        return {};
    // Next to the program as built; an installed program finds it in lib/.
    std::string file = detail::libraryFileName(base);
    std::string beside = folder + "/" + file;
    std::string installed = folder + "/../lib/" + file;
    if (!detail::fileExists(beside) && detail::fileExists(installed))
        return installed;
    return beside;
}

}  // namespace platform

HMODULE LoadLibraryA(LPCSTR fileName)
{
    if (fileName == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    auto module = std::make_shared<Module>();
    module->procs = standInFor(fileName);
    if (!module->procs) {
        // A path would load code from elsewhere: refused on every system.
        if (baseNameOf(fileName).empty())
            return fail(ERROR_MOD_NOT_FOUND);
        // The system's own manager: ours beside the program would serve no hosts.
        if (const auto* system = platform::detail::answeringSystem())
            return system->loadSystemLibrary(fileName);
        std::string file = platform::libraryFileFor(fileName);
        module->library = file.empty() ? nullptr : platform::detail::openLibraryFile(file);
        if (!module->library)
            return fail(ERROR_MOD_NOT_FOUND);
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<HMODULE>(platform::detail::addObject(std::move(module)));
}

FARPROC GetProcAddress(HMODULE handle, LPCSTR procName)
{
    auto module = platform::detail::findObjectAs<Module>(handle);
    if (!module && platform::detail::operatingSystem())
        return platform::detail::operatingSystem()->getProcAddress(handle, procName);
    if (!module || procName == nullptr) {
        SetLastError(module ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    FARPROC proc = nullptr;
    if (module->procs) {
        for (const auto& [name, p] : *module->procs)
            if (name == procName)
                proc = p;
    } else {
        proc = platform::detail::librarySymbol(module->library, procName);
    }
    if (!proc)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return proc;
}

BOOL FreeLibrary(HMODULE handle)
{
    if (!platform::detail::findObjectAs<Module>(handle) && platform::detail::operatingSystem())
        return platform::detail::operatingSystem()->freeLibrary(handle);
    if (!platform::detail::findObjectAs<Module>(handle) || !platform::detail::removeObject(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
