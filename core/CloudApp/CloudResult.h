#pragma once

// What a request to the cloud facade came to. The facade names its own outcomes; the file-sync
// engine's code, where the engine answered, travels beside them, so that a screen never has to
// know which sender a number came from.
enum class CloudOutcome {
    Ok,
    // Nobody is signed in: the guest has no cloud folder, tabs or sends.
    NotSignedIn,
    // The engine does not run for the signed-in user (no file-sync host is set).
    NotStarted,
    // The same item is still being stored, fetched or sent; the first request goes on.
    StillPending,
    // The transfer service answered other than success, or the request could not be made for it
    // (no targets, a user id that is not a number).
    ServiceRefused,
    // The transfer service did not answer.
    NoAnswer,
    // The service refused a share: the user reached the sending limit.
    SendingLimit,
    // A received link is not a web address and is not opened.
    RefusedLink,
    // Nothing that can be sent: an unknown type of item, an image that did not arrive.
    BadItem,
    // Another failure of the engine; engineCode tells which.
    EngineFailed,
};

struct CloudResult {
    CloudOutcome outcome = CloudOutcome::Ok;
    // The engine's own code (its vl_cs_ error codes) when the engine answered; 0 otherwise.
    int engineCode = 0;

    bool ok() const { return outcome == CloudOutcome::Ok; }
    // An engine's answer: 0, the engine not started, a task of the same item still pending, or
    // another failure.
    static CloudResult fromEngine(int code);
    // The facade's own answer, without the engine.
    static CloudResult of(CloudOutcome outcome) { return { outcome, 0 }; }

    bool operator==(const CloudResult &other) const
    {
        return outcome == other.outcome && engineCode == other.engineCode;
    }
    bool operator!=(const CloudResult &other) const { return !(*this == other); }
};

// The outcome's name as written above ("Ok", "NotSignedIn", ...), for logs and the command-line
// host.
const char *cloudOutcomeName(CloudOutcome outcome);
