#pragma once

#include <QList>

class VLFlashLightView;

// Sets a download indicator after the downloads and cloud transfers of "common.db": hidden when
// there are none, red and steady when one failed, blue and blinking while one runs, blue and
// steady when all are finished or paused. Main thread only.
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
        int status;
        int operation; // 0 upload, anything else download
    };

    // Reads both tables and sets the view.
    static void changeFlashLightViewState(VLFlashLightView *view);
    // The decision alone; consumes the come-back flag when there are rows.
    static Look lookFor(const QList<int> &downloadStatuses, const QList<CloudTask> &cloudTasks);

    // The next evaluation that finds rows hides the indicator unless something is running.
    static void setcomeFromDownloadManager(bool comeBack);
    static bool comeFromDownloadManager();
    // Whether the last evaluation that found rows left the indicator hidden.
    static bool flashViewIsHidden();
};
