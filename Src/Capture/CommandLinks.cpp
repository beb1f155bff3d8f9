// Targets of capture commands that come with later work: the tool bars, the mode changes, the demo canvas and
// recognition. Each is a link point with an empty body until its owner lands.
#include "Capture/WinCap.h"

void WinCap::selectTool(const std::wstring&) {}           // link point: comes with the capture tool bars
void WinCap::selectRecordingTool(const std::wstring&) {}  // link point: comes with the capture tool bars
void WinCap::selectLongTool(const std::wstring&) {}       // link point: comes with the capture tool bars
void WinCap::toggleDemoMouseThrough() {}                  // link point: comes with the demo canvas
void WinCap::requestExitDemoCanvas() {}                   // link point: comes with the demo canvas
void WinCap::deselectTool() {}                            // link point: comes with the capture tool bars
void WinCap::saveSnapshotAs() {}                          // link point: comes with the demo canvas
void WinCap::createSnapshot() {}                          // link point: comes with the demo canvas
void WinCap::deleteSnapshot() {}                          // link point: comes with the demo canvas
void WinCap::toggleDemoRecording() {}                     // link point: comes with the demo recording
void WinCap::slideShowStep(int) {}                        // link point: comes with the demo recording
void WinCap::openDemoRecTools() {}                        // link point: comes with the demo canvas
void WinCap::closeDemoRecTools() {}                       // link point: comes with the demo canvas
void WinCap::closeDemoSnapshotTools() {}                  // link point: comes with the demo canvas
void WinCap::restoreLaserTool() {}                        // link point: comes with the demo canvas
void WinCap::refreshSnapshotButton() {}                   // link point: comes with the demo canvas
void WinCap::refocusCanvas() {}                           // link point: comes with the demo canvas
void WinCap::stopSlideShow() {}                           // link point: comes with the demo canvas
void WinCap::raiseOverSlideShow() {}                      // link point: comes with the demo canvas
void WinCap::closeSnapshot() {}                           // link point: comes with the demo canvas
void WinCap::endShapeEditing() {}                         // link point: comes with the demo canvas
void WinCap::restoreMouseThrough() {}                     // link point: comes with the demo canvas
void WinCap::addDemoRecordingHistory(const std::wstring&, int) {}  // link point: comes with the demo recording

std::wstring WinCap::stopDemoRecording(bool) {
    return {};  // link point: comes with the demo recording
}
