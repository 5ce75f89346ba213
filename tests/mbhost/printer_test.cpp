// Standard output that cannot take the results fails the run: a full disk,
// a reader that went away; and a message shows every byte it holds.
#include "command_line.h"
#include "commands/commands.h"
#include "report/exit_code.h"
#include "report/printer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace mbhost {
namespace {

std::string Contents(std::FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text += static_cast<char>(c);
    }
    return text;
}

TEST(Printer, AFullDiskFailsThePrinterForGood)
{
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::FILE* err = std::tmpfile();
    Printer printer(full, err, false);
    EXPECT_FALSE(printer.Put("4:0 = 1\n"));
    EXPECT_TRUE(printer.Failed());
    EXPECT_EQ(printer.FailedErrno(), ENOSPC);
    EXPECT_FALSE(printer.ReaderGone());
    EXPECT_FALSE(printer.Put("4:1 = 2\n")); // nothing more is tried
    std::fclose(full);
    std::fclose(err);
}

TEST(Printer, AReaderThatWentAwayIsToldApart)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    auto before = std::signal(SIGPIPE, SIG_IGN); // as mbhost runs
    std::FILE* out = fdopen(ends[1], "w");
    std::FILE* err = std::tmpfile();
    Printer printer(out, err, false);
    EXPECT_FALSE(printer.Put("4:0 = 1\n"));
    EXPECT_TRUE(printer.ReaderGone());
    std::signal(SIGPIPE, before);
    std::fclose(out);
    std::fclose(err);
}

// A NUL of a project file's tag would cut the message short on stderr.
TEST(Printer, AMessageShowsControlBytes)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Printer printer(out, err, true);
    EXPECT_EQ(printer.Error(std::string("bad tag '4\0:1': why", 19), kExitBadInput), kExitBadInput);
    EXPECT_EQ(Contents(err), "mbhost: bad tag '4\\x00:1': why\n");
    EXPECT_NE(Contents(out).find("\"message\":\"bad tag '4\\\\x00:1': why\",\"exit\":2}"), std::string::npos)
        << Contents(out);
    std::fclose(out);
    std::fclose(err);
}

TEST(Printer, WhatCouldNotBeWrittenFailsTheRun)
{
    Options o;
    std::string error;
    ASSERT_TRUE(Parse({"--list-protocols"}, o, error)) << error;
    std::FILE* full = std::fopen("/dev/full", "w");
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(RunCommand(o, full, err), kExitOutputFailed);
    EXPECT_EQ(Contents(err), "mbhost: cannot write to standard output: No space left on device\n");
    std::fclose(full);
    std::fclose(err);
}

} // namespace
} // namespace mbhost
