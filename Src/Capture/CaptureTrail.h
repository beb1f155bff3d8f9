#pragma once
// The capture trail: the most recent area captures, kept as PNG files in the folder "CaptureTrail" of the cache
// folder with an index in local.json ("captureTrail"), so that a new capture window can step back to one of them,
// change it and deliver it again. The trail belongs to the process: one list of stored entries plus the live entry
// of the capture in the open window.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Annot/ShapeBase.h"

struct TrailEntry {
    std::vector<uint8_t> pixels;  // the grabbed screen, BGRA top-down; empty when only the files hold it
    std::wstring path;            // the screen image
    std::wstring annotatedPath;   // the screen with the shapes drawn, or empty
    float left = 0, top = 0, right = 0, bottom = 0;  // the selection, client pixels of the window that made it
    int32_t width = 0, height = 0;                   // the size of the image
    std::vector<std::unique_ptr<ShapeBase>> shapes;  // host-less clones; empty for entries read from the index
};

struct CaptureTrailState {
    std::deque<TrailEntry> trailEntries;  // oldest first
    TrailEntry liveTrailEntry;
    bool liveTrailValid = false;
    int32_t trailPosition = -1;  // -1: the live capture is shown, else an index of trailEntries
    int32_t trailDepth = 0;      // 0 off, > 0 the most entries kept, < 0 no limit
    uint64_t trailFileCounter = 0;
    bool indexLoaded = false;
    bool dataFolderMigrated = false;
    std::wstring lastTrailFolder;
};

// The trail of this process.
CaptureTrailState& captureTrail();

// The trail folder (made when missing), empty without a settings object. Once per process the files of an older
// "CaptureTrail" in the data folder move into it; when the folder changed since the last call, the stored entries'
// files move along.
std::wstring captureTrailDir();
// Fills the entries from the index, once per process.
void loadCaptureTrail();
void saveCaptureTrailIndex();
// Drops the oldest entries beyond the depth, with their files.
void trimCaptureTrail();
// Deletes every entry's files, empties the list and saves the empty index.
void clearCaptureTrail();
// Whether a path names a trail image: a file "trail-*.png" directly inside a folder named "CaptureTrail". Only such
// files are ever moved or deleted by the trail, whatever the index says.
bool isCaptureTrailImagePath(const std::wstring& path);
