/*
 * Reduces the stored states of downloads and cloud transfers to a few flags, picks a look from
 * them and applies it to an indicator view. changeFlashLightViewState() reads the rows and sets
 * the view, while lookFor() decides without touching the database. Two file-wide values carry over
 * between evaluations: a one-shot mark for coming back from the file screens, and whether the last
 * look with rows was hidden. Indicators evaluated through here share both, so one view's
 * evaluation can use up the mark for another.
 */
#include "app/Utils/VLFlashLightController.h"

#include "app/Utils/VLFlashLightView.h"
#include "core/Account/VLAccountManager.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLResultSet.h"

#include <optional>

namespace {

bool s_comeFromDownloadManager = false;
bool s_shouldNotShowFlashLight = false;

// Download manager states: 2 added, 1 resumed, 3 paused, 0 finished, -1 failed.
// Cloud transfer states, uploads and downloads alike: 1 or 5 running, 2 or 4 done, 3 failed.
struct Flags {
    // Counts rows of unknown status too. If no row sets a flag, the look keeps its default and is
    // hidden.
    int rows = 0;
    bool running = false;
    bool failed = false;
    bool done = false;
};

} // namespace

void VLFlashLightController::setcomeFromDownloadManager(bool comeBack)
{
    s_comeFromDownloadManager = comeBack;
}

bool VLFlashLightController::comeFromDownloadManager()
{
    return s_comeFromDownloadManager;
}

bool VLFlashLightController::flashViewIsHidden()
{
    return s_shouldNotShowFlashLight;
}

// Ordinarily a failure outranks a running transfer, which outranks finished ones: download states
// 3 and 1 set done and running and give blinking blue. With the come-back mark set, running is
// tested first and the other two give a hidden look.
VLFlashLightController::Look VLFlashLightController::lookFor(
    const QList<int> &downloadStatuses, const QList<CloudTask> &cloudTasks)
{
    Flags flags;
    for (const int status : downloadStatuses) {
        ++flags.rows;
        if (status == 1 || status == 2)
            flags.running = true;
        else if (status == 0 || status == 3)
            flags.done = true;
        else if (status == -1) {
            flags.failed = true;
            break;
        }
    }
    for (const CloudTask &task : cloudTasks) {
        ++flags.rows;
        if (task.status == 1 || task.status == 5)
            flags.running = true;
        else if (task.status == 2 || task.status == 4)
            flags.done = true;
        else if (task.status == 3) {
            flags.failed = true;
            break;
        }
    }
    Look look;
    // Leaves before both file-wide values: the come-back mark waits for an evaluation with rows,
    // and flashViewIsHidden() keeps its earlier answer.
    if (flags.rows == 0)
        return look;
    if (s_comeFromDownloadManager) {
        // Back from the file screens: only a running transfer is worth showing.
        if (flags.running) {
            look = { false, 0, true };
        } else if (flags.failed) {
            look = { true, 1, false };
        } else if (flags.done) {
            look = { true, 0, false };
        }
        // Used up here: with one finished download this evaluation hides the indicator and the
        // next shows it in steady blue.
        s_comeFromDownloadManager = false;
    } else if (flags.failed) {
        look = { false, 1, false };
    } else if (flags.running) {
        look = { false, 0, true };
    } else if (flags.done) {
        look = { false, 0, false };
    }
    s_shouldNotShowFlashLight = look.hidden;
    return look;
}

void VLFlashLightController::changeFlashLightViewState(VLFlashLightView *view)
{
    if (!view)
        return;
    QList<int> downloads;
    QList<CloudTask> cloud;
    // Other users' transfers are not counted: the file lists show only the signed-in user's too.
    const VLAccountManager *account = VLAccountManager::sharedInstance();
    const std::optional<qint64> uid = account->currentUserID();
    // Empty for the guest or without an id, which skips the cloud query below.
    const QString user = account->isDefaultUser() || !uid ? QString() : QString::number(*uid);
    // A table that cannot be read adds nothing, and neither does a database not made yet.
    if (const auto queue = VLDatabaseUtils::existingDatabaseQueueWithName(VLCommonDatabase)) {
        // The block fills the two lists by reference, so it has to have run by the time
        // inDatabase() returns.
        queue->inDatabase([&](VLDatabase *db) {
            // This query has no user condition: download rows count for the guest as well.
            if (auto rows = db->executeQuery(
                    QStringLiteral("SELECT %1 FROM %2").arg(VLDownloadColumnStatus, VLDownloadTable))) {
                while (rows->next())
                    downloads.append(rows->intForColumnIndex(0));
            }
            // Leaves just the block; the downloads read so far still count.
            if (user.isEmpty())
                return;
            if (auto rows = db->executeQuery(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 = ?")
                                                 .arg(VLCloudTaskColumnStatus, VLCloudTaskColumnOperation,
                                                     VLCloudTaskTable, VLCloudTaskColumnUserID),
                    { user })) {
                while (rows->next())
                    cloud.append({ rows->intForColumnIndex(0), rows->intForColumnIndex(1) });
            }
        });
    }
    const Look look = lookFor(downloads, cloud);
    // Colour and blinking are set before visibility, so the view does not appear with its old
    // look. On a hidden view startBlink() merely notes the wish, and the show event starts the
    // pulse.
    view->setFlashLightState(look.state);
    if (look.blinking)
        view->startBlink();
    else
        view->stopBlink();
    view->setHidden(look.hidden);
}
