/*
 * Checks what DriverLibrary::Load hands back: for each file it refuses, a null library and an
 * error text naming the reason; for a working driver, a library whose Init() is not null.
 */
#include "os/driver_library.h"

#include <gtest/gtest.h>

namespace mbhost {
namespace {

TEST(Loader, RefusesWhatIsNotADriver)
{
    struct Case {
        const char* path;
        const char* message;
    };
    const Case cases[] = {
        {MBHOST_NO_INIT_LIB, "it has no PLC_Init"},
        {"/nonexistent/libmbrtu.so", "cannot load driver library '/nonexistent/libmbrtu.so'"},
        {MBHOST_EXAMPLES "/bench.toml", "cannot load driver library"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(DriverLibrary::Load(c.path, error), nullptr) << c.path;
        // Just a fragment is looked for, so the message may go on with more detail.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(Loader, ResolvesPlcInit)
{
    std::string error;
    auto library = DriverLibrary::Load(MBHOST_FAKE_DRIVER, error);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_NE(library->Init(), nullptr);
}

} // namespace
} // namespace mbhost
