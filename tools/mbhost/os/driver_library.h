// Loads the driver library by path and resolves its one export, PLC_Init.
// Nothing else is looked up: every other entry comes through the record's
// entry table.
#pragma once

#include "os/build_id.h"

#include <mbrtu/host_abi.h>

#include <cstring>
#include <memory>
#include <string>

namespace mbhost {

class DriverLibrary {
public:
    // null with a message when the file does not load or has no PLC_Init.
    static std::unique_ptr<DriverLibrary> Load(const std::string& path, std::string& error);
    ~DriverLibrary();
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    PlcInitFn Init() const { return init_; }
    const std::string& Path() const { return path_; }
    // Which build the loaded library is (ModuleBuild), from the code of its PLC_Init.
    std::string Build() const
    {
        const void* code = nullptr;
        static_assert(sizeof code == sizeof init_, "function and data pointers differ");
        std::memcpy(&code, &init_, sizeof code);
        return ModuleBuild(code);
    }

private:
    DriverLibrary(void* handle, PlcInitFn init, std::string path) : handle_(handle), init_(init), path_(std::move(path))
    {
    }
    void* handle_;
    PlcInitFn init_;
    std::string path_;
};

// The driver beside the running program: libmbrtu.so, or mbrtu.dll on Windows.
std::string DefaultLibraryPath();

} // namespace mbhost
