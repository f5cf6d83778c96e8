#pragma once

#include <QDeadlineTimer>

#include <functional>
#include <vector>

// The quit as a list of named steps, run in the order written, each within a bound. A step is
// given the deadline of its bound and bounds its own waits by it; the sequence logs the start and
// the end of each step with the time it took ("quit: <name> (bound N ms)", "quit: <name> done in
// N ms"), and warns of a step that ended past its bound. The log of a quit thus reads in the
// order of the code that runs it. Main thread.
class VLQuitSequence {
public:
    struct Step {
        const char *name;
        int boundMs;
        std::function<void(QDeadlineTimer deadline)> run;
    };

    static void run(const std::vector<Step> &steps);
};
