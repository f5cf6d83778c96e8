#pragma once

// The build's project type: 1 for this tablet program (set at start-up before anything reads
// it), 0 for the phone build. Reads 0 until set. Thread-safe.
class VLProjectConfig {
public:
    static void setupProjectType(int type);
    static int currentProjectType();
};
