// Runs one test of the current test program in a process of its own, for tests that end a
// process on purpose (a crash at a chosen step) and then look at what it left behind. Works
// where fork() does not (Windows, and so under Wine): the program starts itself again.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

using Environment = std::vector<std::pair<std::string, std::string>>;

// Starts this test program again with only `testName` ("Suite.Name", disabled tests
// included) selected and `environment` added to its environment, its output discarded,
// and waits for it. Returns its exit code, or -1 when it could not be started or did not
// end by itself.
int RunTestInChild(const std::string& testName, const Environment& environment);

// The value of environment variable `name`, or "" when it is not set.
std::string EnvironmentValue(const char* name);

}  // namespace testing_support
