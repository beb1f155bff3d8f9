#pragma once
// The built-in self-test (Korvane.exe --selftest): every check writes "[PASS] name" or "[FAIL] name" to
// "Korvane-selftest.log" beside the executable; the exit code is the number of failures.
//
// The checks run in groups; each group lives with the code it checks and the shell hands them over in the order
// below. To add a check, add one selfTestReport line to the group of its owner.
#include <string>
#include <vector>

// Counts a failure and writes the check's line.
void selfTestReport(bool pass, const std::wstring& name);

void selfTestShapes();          // rounded boxes, link geometry, colour packing
void selfTestPenCurves();       // pen curves
void selfTestMagnifier();       // placement of the local magnifier
void selfTestCursorBitmaps();   // system cursor bitmaps
void selfTestConfigMerge();     // three-way merge of config.json
void selfTestBlacklist();       // window blacklist rules of the clipboard history
void selfTestLongStitch();      // stitching of scrolling captures
void selfTestFowStore();        // encrypted clipboard store
void selfTestFileNames();       // file-name templates

using SelfTestGroup = void (*)();
// Runs the groups with the log beside the executable.
int runSelfTest(const std::vector<SelfTestGroup>& groups);
// The runner with the log path and the groups given.
int runSelfTestGroups(const std::wstring& logPath, const std::vector<SelfTestGroup>& groups);
