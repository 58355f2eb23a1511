// LoadLibraryA, GetProcAddress and FreeLibrary over shared objects in the
// executable's folder.
#include "objects.h"
#include "platform/modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <optional>

namespace {

using platform::detail::KernelObject;

struct Module final : KernelObject {
    void* library = nullptr;          // dlopen handle
    std::optional<platform::ProcTable> procs;  // a stand-in registered by a test
    ~Module() override
    {
        if (library)
            dlclose(library);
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

std::string executableFolder()
{
    char path[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return {};
    std::string p(path, n);
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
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

std::string libraryFileFor(const std::string& windowsName)
{
    std::string base = baseNameOf(windowsName);
    std::string folder = executableFolder();
    if (base.empty() || folder.empty())
        return {};
    // Next to the program as built; an installed program finds it in lib/.
    std::string beside = folder + "/lib" + base + ".so";
    std::string installed = folder + "/../lib/lib" + base + ".so";
    if (access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0)
        return installed;
    return beside;
}

}  // namespace platform

HMODULE LoadLibraryA(LPCSTR fileName)
{
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto module = std::make_shared<Module>();
    {
        std::lock_guard lock(standIns().mutex);
        auto it = standIns().modules.find(baseNameOf(fileName));
        if (it != standIns().modules.end() && !it->first.empty())
            module->procs = it->second;
    }
    if (!module->procs) {
        std::string file = platform::libraryFileFor(fileName);
        // Kept mapped after FreeLibrary: a library's own threads may still be winding down.
        module->library = file.empty() ? nullptr : dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!module->library) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
    }
    SetLastError(ERROR_SUCCESS);
    return platform::detail::addObject(std::move(module));
}

FARPROC GetProcAddress(HMODULE handle, LPCSTR procName)
{
    auto module = platform::detail::findObjectAs<Module>(handle);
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
        proc = reinterpret_cast<FARPROC>(dlsym(module->library, procName));
    }
    if (!proc)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return proc;
}

BOOL FreeLibrary(HMODULE handle)
{
    if (!platform::detail::findObjectAs<Module>(handle) || !platform::detail::removeObject(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
