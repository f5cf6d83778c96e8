/*
 * Turns engine codes into cloud outcomes, and outcomes into fixed names.
 */
#include "core/CloudApp/CloudResult.h"

#include "vl_cs.h"

// A code other than 0 stays beside the outcome, so the result for a not-started code does not
// equal of(CloudOutcome::NotStarted), whose engineCode is 0.
CloudResult CloudResult::fromEngine(int code)
{
    switch (code) {
    case 0:
        return of(CloudOutcome::Ok);
    case VL_CS_ERROR_CODE_NOT_STARTED:
        return { CloudOutcome::NotStarted, code };
    case VL_CS_ERROR_CODE_TASK_EXISTS:
        return { CloudOutcome::StillPending, code };
    default:
        return { CloudOutcome::EngineFailed, code };
    }
}

const char *cloudOutcomeName(CloudOutcome outcome)
{
    // There is no default case, so a compiler that checks enum switches can point out a new
    // outcome without a name; the return after the switch serves values outside the enum.
    switch (outcome) {
    case CloudOutcome::Ok:
        return "Ok";
    case CloudOutcome::NotSignedIn:
        return "NotSignedIn";
    case CloudOutcome::NotStarted:
        return "NotStarted";
    case CloudOutcome::StillPending:
        return "StillPending";
    case CloudOutcome::ServiceRefused:
        return "ServiceRefused";
    case CloudOutcome::NoAnswer:
        return "NoAnswer";
    case CloudOutcome::SendingLimit:
        return "SendingLimit";
    case CloudOutcome::RefusedLink:
        return "RefusedLink";
    case CloudOutcome::BadItem:
        return "BadItem";
    case CloudOutcome::EngineFailed:
        return "EngineFailed";
    }
    return "EngineFailed";
}
