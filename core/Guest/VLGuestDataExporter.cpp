/*
 * Carries an offer to copy guest data from sign-in to result. setup() observes the sync success
 * and starts a look at the data on a worker; the look's answer keeps or withdraws the offer; a
 * success then opens the confirmation, whose answer may start the import on the other worker. The
 * look number discards stale answers, and m_stop is the flag the import polls between items.
 * Worker replies are tied to m_lifetime, and the alert and tile callbacks check it before they
 * touch the exporter.
 */
#include "core/Guest/VLGuestDataExporter.h"

#include "core/Account/VLAccountManager.h"
#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/QuickAccess/QDConfigManager.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "core/QuickAccess/QDItemInfo.h"
#include "core/Sync/Bookmarks/SynDelegate.h"
#include "platform/VLAlertView.h"
#include "platform/VLDispatch.h"
#include "platform/VLException.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLWorker.h"

#include <QLoggingCategory>
#include <QObject>
#include <QSet>

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

namespace {

Q_LOGGING_CATEGORY(lcGuestExport, "vl.core.account.guestexport")

// Whether setup() has ever run in this process.
std::atomic<bool> g_armed { false };

} // namespace

VLGuestDataExporter::VLGuestDataExporter()
    : m_lifetime(std::make_unique<QObject>())
    , m_worker(std::make_unique<VLWorker>(VLWorker::Declaration {
          QStringLiteral("guest data import"), VLWorker::Runner::OwnThread, VLWorker::AtQuit::Finish }))
    , m_look(std::make_unique<VLWorker>(VLWorker::Declaration {
          QStringLiteral("guest data look"), VLWorker::Runner::Pool, VLWorker::AtQuit::Drop }))
{ }

VLGuestDataExporter::~VLGuestDataExporter()
{
    // Raised before the workers go: a running import polls it, so the wait for it lasts to its
    // next item and not to the end of the copy.
    m_stop = true;
    m_look.reset();
    m_worker.reset();
}

void VLGuestDataExporter::singletonDealloc()
{
    destroy();
    // The quit finished the import already; any other end stops it at its next item.
    m_stop = true;
    m_look->quit();
    m_worker->quit();
    VLNotificationCenter::defaultCenter().removeObserver(&m_stop);
    // From here on a pending alert answer or tile update finds its guard null and does nothing.
    m_lifetime.reset();
    m_delegate = nullptr;
    VLSingleton::singletonDealloc();
}

bool VLGuestDataExporter::isBookmarkDefaultHasData()
{
    return VLDatabaseUtils::guestUserDatabaseQueue()->intForQuery(
               QStringLiteral("SELECT COUNT(*) FROM %1").arg(VLBookmarkTable))
        > 0;
}

bool VLGuestDataExporter::isGuestAccountQuickAccessHasData()
{
    return QDDataBaseUtils::isGuestAccountQuickAccessHasChanged();
}

bool VLGuestDataExporter::guestAddedSomething()
{
    return isBookmarkDefaultHasData() || isGuestAccountQuickAccessHasData();
}

bool VLGuestDataExporter::guestAddedSomethingIn(
    const std::shared_ptr<VLDatabaseQueue> &guest, const std::shared_ptr<VLDatabaseQueue> &user)
{
    // Bookmarks alone settle the answer, so the tiles are compared only when the guest has none.
    if (guest->intForQuery(QStringLiteral("SELECT COUNT(*) FROM %1").arg(VLBookmarkTable)) > 0)
        return true;
    // Without a user, or with the same queue on both sides, there is no second file to compare the
    // tiles with.
    return user && user != guest && QDDataBaseUtils::isGuestAccountQuickAccessHasChangedFor(guest, user);
}

void VLGuestDataExporter::setLookHeldForTesting(bool held)
{
    m_look->setHeldForTesting(held);
}

bool VLGuestDataExporter::needExprot()
{
    // The flag comes first, so until setup() has run in this process no database is read.
    return g_armed && guestAddedSomething();
}

void VLGuestDataExporter::setup()
{
    g_armed = true;
    m_syncedBookmark = false;
    // Another sign-in without a sign-out between arms the offer once, not twice.
    destroy();
    VLNotificationCenter::defaultCenter().addObserver(
        this, VLSynSuccessNotification, [this](const VLNotification &) { synSuccess(); });
    m_observing = true;
    // The queues are taken here, on the main thread: the sign-in opened the user's file before it
    // was announced, and the guest's is open since the start, so neither waits for the disk. The
    // look itself reads them on the worker and asks no manager there (the exporter's end waits for
    // it while the managers are cleaned up).
    const std::optional<qint64> user = VLAccountManager::sharedInstance()->currentUserID();
    std::shared_ptr<VLDatabaseQueue> guest = VLDatabaseUtils::guestUserDatabaseQueue();
    std::shared_ptr<VLDatabaseQueue> target
        = user ? VLDatabaseUtils::userDatabaseQueueWithUserID(*user) : std::shared_ptr<VLDatabaseQueue>();
    // destroy() above has already raised the number once. Starting from 0 it makes 1 and this look
    // gets 2; a later destroy() makes 3, and the answer that carries 2 is ignored.
    const quint64 look = ++m_looks;
    m_looking = true;
    // The captured shared pointers keep both queues alive for as long as the look needs them.
    m_look->postAndReply<bool>([guest, target] { return guestAddedSomethingIn(guest, target); },
        [this, look](VLWorker::Result<bool> something) {
            // A look that failed found nothing: no offer rather than an offer of nothing.
            guestDataLooked(look, something.value.value_or(false));
        },
        m_lifetime.get());
}

void VLGuestDataExporter::guestDataLooked(quint64 look, bool something)
{
    // A newer setup() or destroy() owns the state now, so a stale answer must not touch it.
    if (look != m_looks)
        return;
    m_looking = false;
    const bool succeeded = std::exchange(m_successWhileLooking, false);
    if (!something) {
        destroy();
        return;
    }
    // m_looking is false by now, so this call gets past the wait in synSuccess() and on to the
    // question.
    if (succeeded && m_observing)
        synSuccess();
}

void VLGuestDataExporter::destroy()
{
    if (m_observing)
        VLNotificationCenter::defaultCenter().removeObserver(this);
    m_observing = false;
    // A look already under way is not interrupted; the new number makes its answer stale instead.
    ++m_looks;
    m_looking = false;
    m_successWhileLooking = false;
}

void VLGuestDataExporter::synSuccess()
{
    m_syncedBookmark = true;
    // The question waits for the look at the guest's data.
    if (m_looking) {
        // Only the fact is kept: several successes during one look still lead to a single
        // question.
        m_successWhileLooking = true;
        return;
    }
    // A confirmation still waiting for its answer is the offer: another would start a second import.
    if (m_confirmation || !m_delegate)
        return;
    VLAlertView *alert = m_delegate->getExprotConfirmAlertView();
    // The observation stays in place here, so the next sync success tries again.
    if (!alert)
        return;
    // A guarded pointer: it turns null when the answered alert deletes itself, which opens the way
    // for a later offer.
    m_confirmation = alert;
    // The alert may outlive the exporter, so the guard is tested before any member is used.
    alert->show([this, alert, alive = QPointer<QObject>(m_lifetime.get())](int index) {
        if (alive)
            alertViewClickedButtonAtIndex(alert, index);
    });
}

void VLGuestDataExporter::alertViewClickedButtonAtIndex(VLAlertView *alertView, int buttonIndex)
{
    // An answer from an alert other than the open one starts no import, yet it ends the offer too.
    if (alertView == m_confirmation && buttonIndex == 1)
        importGuestData();
    destroy();
}

bool VLGuestDataExporter::goOn() const
{
    // The pause precedes the check, so a change of user during it is seen before the next write.
    if (const int pause = m_itemPauseMs.load(); pause > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    return !m_stop.load();
}

void VLGuestDataExporter::importGuestData()
{
    const std::optional<qint64> uid = VLAccountManager::sharedInstance()->currentUserID();
    // One import at a time: a second would share the stop flag and the observer key with the
    // first.
    if (!uid || m_importing)
        return;
    // Cleared only after the check above, since clearing it during a running import would undo a
    // stop already asked for.
    m_stop = false;
    m_importing = true;
    // Whoever is signed in when the import starts receives it, in that user's own file; a change
    // of user stops it.
    std::shared_ptr<VLDatabaseQueue> guest = VLDatabaseUtils::guestUserDatabaseQueue();
    std::shared_ptr<VLDatabaseQueue> target = VLDatabaseUtils::userDatabaseQueueWithUserID(*uid);
    // The address of m_stop is an observer key separate from this. The click handler calls
    // destroy() right after starting the import, and that removes what is registered under this;
    // the watch for a change of user has to survive it.
    VLNotificationCenter::defaultCenter().addObserver(
        &m_stop, VLAccountChangedNotification, [this](const VLNotification &) { m_stop = true; });
    const QPointer<QObject> alive(m_lifetime.get());
    m_worker->postAndReply<bool>(
        [this, guest, target, alive] {
            // If the import is stopped among the tiles, the bookmark step still reads both lists,
            // but its first goOn() returns before anything is written.
            importQuickAccessDataFromGuestAccount(guest, target, alive);
            importBookmarkData(guest, target);
            // Read after both copies, so a stop that comes after the last item also counts as
            // unfinished.
            const bool finished = !m_stop.load();
            if (!finished)
                qCInfo(lcGuestExport) << "the copy of the guest's data stopped before its end (the user "
                                         "changed, or the browser ended); what was not copied stays with "
                                         "the guest";
            return finished;
        },
        // An import that threw was logged by the worker: it claims no success either.
        [this](VLWorker::Result<bool> finished) { importEnded(finished.value.value_or(false)); },
        m_lifetime.get());
}

void VLGuestDataExporter::importEnded(bool finished)
{
    // Removed whatever the outcome, so that the next import registers its watch afresh and none is
    // left behind.
    VLNotificationCenter::defaultCenter().removeObserver(&m_stop);
    m_importing = false;
    if (!finished || !m_delegate)
        return;
    if (VLAlertView *result = m_delegate->getExprotResultAlertView())
        result->show([](int) {});
}

void VLGuestDataExporter::importQuickAccessDataFromGuestAccount(const std::shared_ptr<VLDatabaseQueue> &guest,
    const std::shared_ptr<VLDatabaseQueue> &target, const QPointer<QObject> &alive)
{
    const QList<QDItemInfo> items = QDDataBaseUtils::queryQuickAccessFromGuestQueue(guest);
    for (const QDItemInfo &item : items) {
        if (!goOn())
            return;
        if (QDDataBaseUtils::insertQDTableWithInfoInQueue(item, target)) {
            // The tile is captured by value because the list may be gone when the main thread runs
            // this. The guard is tested there as well, on the thread that drops m_lifetime.
            VLDispatch::mainAsync([this, item, alive] {
                if (alive)
                    updateItemView(item);
            });
        }
    }
}

void VLGuestDataExporter::updateItemView(const QDItemInfo &item)
{
    if (item.url().trimmed().isEmpty())
        return;
    VLNotificationCenter::defaultCenter().post(
        VLQDIconsUpdateNotification, {}, { { VLItemInfoKey, QVariant::fromValue(item) } });
}

void VLGuestDataExporter::importBookmarkData(
    const std::shared_ptr<VLDatabaseQueue> &guest, const std::shared_ptr<VLDatabaseQueue> &target)
{
    // The read flag tells a failed query from an empty table, as both give an empty list.
    const auto links = [](const std::shared_ptr<VLDatabaseQueue> &queue, bool *read) {
        QList<Bookmark> result;
        queue->inDatabase([&](VLDatabase *db) {
            try {
                result = BookmarkDBUtils::selectAllFavItems(db);
                *read = true;
            } catch (const VLException &e) {
                qCWarning(lcGuestExport) << "could not read the bookmarks:" << e.reason();
            }
        });
        return result;
    };
    bool guestRead = false;
    bool targetRead = false;
    const QList<Bookmark> guestLinks = links(guest, &guestRead);
    const QList<Bookmark> userLinks = links(target, &targetRead);
    // An unread user list would look empty, and links the user already has would be copied a
    // second time.
    if (!guestRead || !targetRead)
        return;
    QSet<QString> present;
    for (const Bookmark &link : userLinks)
        present.insert(link.URL);
    for (const Bookmark &link : guestLinks) {
        // Addresses are compared as exact text and titles are ignored. An import repeated after a
        // stop therefore skips the links already copied, and a skipped link costs no pause.
        if (present.contains(link.URL))
            continue;
        if (!goOn())
            return;
        // Made from title and address alone, so nothing else of the guest's entry is carried over.
        Bookmark copy(link.title, link.URL);
        bool written = false;
        // One queue block per link lets a stop take effect between two writes.
        target->inDatabase([&](VLDatabase *db) {
            written = BookmarkDBUtils::insertBookmarkInDBParentPositionDb(copy, 0, 0, db)
                != VLDatabaseBuilderFailed;
        });
        if (!written)
            qCWarning(lcGuestExport) << "a guest bookmark could not be copied; going on";
    }
}
