#pragma once

// The one way a program's main() ends, after the program's own quit (the browser's steps, a
// tool's clean-up of its managers): every worker not quit by its owner is quit
// (VLWorker::quitAll()), the file writer is waited for once (VLFileWriter::flushAtExit(): for as
// long as the disk completes writes), and a process with a worker's item still under way (one a
// quit gave up on, the cloud engine's on a slow disk) ends there at once with its status, so that
// its static objects are not destroyed under that item (VLWorker::endProcessUnlessIdle()).
// Otherwise the status comes back, for main() to return: the application object's end and exit()
// find nothing left to wait for. Main thread, once.
class VLProgramEnd {
public:
    static int end(int status);
};
