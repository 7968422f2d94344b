// SPDX-License-Identifier: MIT
// Cases that every way the sink writes has to pass, run by more than one test program.
#pragma once

#include "io/FileSink.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace io::checks {

namespace test = glyphgrab::test;

inline const std::vector<std::uint8_t> kNewBytes(2238, 0x5A);

// A claimed name that is taken keeps its file; the sink then takes the next name.
inline void ClaimLeavesATakenNameAndTakesTheNext() {
    const test::TempDir top;
    test::WriteBytes(top / "x.ico", test::OldContent());
    FileSink sink(top / "x.ico", Target::ClaimNewName);
    sink.Write(kNewBytes);
    try {
        sink.Commit();
        ADD_FAILURE() << "claimed a taken name";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::file_exists);
    }
    sink.Rename("x-2.ico");
    sink.Commit();
    EXPECT_EQ(test::ReadBytes(top / "x.ico"), test::OldContent());
    EXPECT_EQ(test::ReadBytes(top / "x-2.ico"), kNewBytes);
    EXPECT_EQ(test::Names(top.path()), (std::vector<std::string>{"x-2.ico", "x.ico"}));
}

} // namespace io::checks
