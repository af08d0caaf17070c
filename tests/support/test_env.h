#pragma once

#include <filesystem>

namespace qv::test {

// Points HOME, the XDG folders, TMPDIR, the program's temp folder and Qt's platform at a
// fresh folder of this process. Called by the test mains before anything else.
void PrepareTestEnvironment();

// The private root made by PrepareTestEnvironment.
const std::filesystem::path& TestRoot();

// A new empty folder below TestRoot().
std::filesystem::path MakeTempDir(const char* hint = "t");

// The number of a process that has just ended (a child reaped at once).
long EndedProcessId();

}  // namespace qv::test
