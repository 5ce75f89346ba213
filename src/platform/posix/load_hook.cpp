// Load hook: the driver sets the C locale when it is loaded into a process.
// (A Linux shared object has no per-thread attach; the DLL's DllMain has.)
#include "platform/platform.h"

namespace {

__attribute__((constructor)) void OnLibraryLoad()
{
    platform::SetLocaleC();
}

} // namespace
