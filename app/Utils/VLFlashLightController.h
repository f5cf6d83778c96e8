#pragma once

#include <QList>

class VLFlashLightView;

// Sets a download indicator after the downloads and the signed-in user's cloud transfers (both
// ways) of "common.db": hidden when there are none, red and steady when one failed, blue and
// blinking while one runs, blue and steady when all are finished or paused. Its holders evaluate it
// again on the download manager's notice and the cloud facade's transfers notice. Main thread
// only.
class VLFlashLightController {
public:
    // What an evaluation shows.
    struct Look {
        bool hidden = true;
        int state = 0; // 0 blue, 1 red
        bool blinking = false;
        bool operator==(const Look &other) const
        {
            return hidden == other.hidden && (hidden || (state == other.state && blinking == other.blinking));
        }
    };
    struct CloudTask {
        int status; // VLCloudTaskStatus
        int operation; // 0 upload, anything else download: both count alike
    };

    // Reads both tables (the cloud rows of the signed-in user; none for the guest) and sets the
    // view.
    static void changeFlashLightViewState(VLFlashLightView *view);
    // The decision alone; consumes the come-back flag when there are rows.
    static Look lookFor(const QList<int> &downloadStatuses, const QList<CloudTask> &cloudTasks);

    // The next evaluation that finds rows hides the indicator unless something is running.
    static void setcomeFromDownloadManager(bool comeBack);
    static bool comeFromDownloadManager();
    // Whether the last evaluation that found rows left the indicator hidden.
    static bool flashViewIsHidden();
};
