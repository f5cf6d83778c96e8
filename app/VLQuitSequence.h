#pragma once

#include <QString>

#include <functional>
#include <vector>

// The quit as a list of named steps, run in the order written. Each step names its bound: the
// longest it waits, as the facility that waits keeps it (a worker's, the engine's, the cookie
// store's), or none, with why (what it waits for, and what ends that wait). The sequence logs the
// start of each step with its bound ("quit: <name> (bound N ms)", "quit: <name> (no bound: why)")
// and its end with the time it took ("quit: <name> done in N ms"), and warns of a step that ended
// past its bound. The log of a quit thus reads in the order of the code that runs it, and says
// what the time went to. Main thread.
class VLQuitSequence {
public:
    struct Bound {
        int ms = -1; // the longest the step waits; negative: no bound
        QString note; // why there is none, or what the bound covers

        static Bound within(int ms, const QString &note = QString()) { return { ms, note }; }
        static Bound none(const QString &why) { return { -1, why }; }
    };
    struct Step {
        const char *name;
        Bound bound;
        std::function<void()> run;
    };

    static void run(const std::vector<Step> &steps);
};
