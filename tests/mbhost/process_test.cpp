// Standard output led into a pipe for the driver's connect lines, and back.
#include "os/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace mbhost {
namespace {

TEST(StdoutCapture, CatchesWhatIsPrintedAndGivesStandardOutputBack)
{
    std::fflush(stdout);
    FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    const int saved = dup(STDOUT_FILENO);
    dup2(fileno(sink), STDOUT_FILENO); // stands for the terminal

    StdoutCapture capture;
    ASSERT_TRUE(capture.Begin());
    EXPECT_FALSE(capture.Begin()); // one at a time
    std::printf("[155] [TCP_OneConnect_NoBlock] failed\n");
    std::printf("no line end"); // still in stdout's buffer: flushed into the pipe
    std::string caught = capture.End();
    std::printf("after\n");
    std::fflush(stdout);
    EXPECT_EQ(capture.End(), ""); // nothing begun

    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::rewind(sink);
    std::string rest;
    for (int c = std::fgetc(sink); c != EOF; c = std::fgetc(sink)) {
        rest += static_cast<char>(c);
    }
    std::fclose(sink);
    EXPECT_EQ(caught, "[155] [TCP_OneConnect_NoBlock] failed\nno line end");
    EXPECT_EQ(rest, "after\n");
}

} // namespace
} // namespace mbhost
