#include "os/driver_library.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace mbhost {

std::unique_ptr<DriverLibrary> DriverLibrary::Load(const std::string& path, std::string& error)
{
    // A bare name would make dlopen search the system paths.
    std::string target = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = "cannot load driver library '" + path + "': " + (why != nullptr ? why : "unknown");
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(handle, "PLC_Init");
    if (symbol == nullptr) {
        error = "'" + path + "' is not a driver library: it has no PLC_Init";
        dlclose(handle);
        return nullptr;
    }
    PlcInitFn init = nullptr;
    static_assert(sizeof init == sizeof symbol, "function and data pointers differ");
    __builtin_memcpy(&init, &symbol, sizeof init);
    return std::unique_ptr<DriverLibrary>(new DriverLibrary(handle, init, path));
}

DriverLibrary::~DriverLibrary()
{
    dlclose(handle_);
}

std::string DefaultLibraryPath()
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        return "libmbrtu.so";
    }
    std::string dir(self, static_cast<std::size_t>(n));
    return dir.substr(0, dir.rfind('/') + 1) + "libmbrtu.so";
}

} // namespace mbhost
