// A deletion on the service, applied to the synced folder. The local file goes only while it
// still holds what was last in step; a file changed here since (or one the local map never knew)
// is kept and goes up again, so no local change is lost to another device's deletion. A folder
// goes only when empty. Every removal is resolved below the root without following a link, and
// nothing is removed while the root is missing or another folder. Nothing is reported to the host.
#pragma once

#include "Task/ITask.h"

class CPullTaskDel : public ITask {
public:
    explicit CPullTaskDel(TaskNode *node);

protected:
    void RunTask() override;

private:
    // The deletion as applied: the record's entry, in step and deleted, in both maps.
    void Applied();
    // The local file is kept: recorded as deleted on the service and queued to go up again.
    void KeepAndUpload();
};
