#pragma once

#include "core/Utils/VLSingleton.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class QDItemInfo;
class QObject;
class VLAlertView;
class VLDatabaseQueue;
class VLWorker;

// What the exporter asks of the application: the two alerts it shows. Each call returns a new
// alert (an alert deletes itself once answered).
class VLGuestDataExporterDelegate {
public:
    virtual ~VLGuestDataExporterDelegate() = default;
    virtual VLAlertView *getExprotConfirmAlertView() = 0;
    virtual VLAlertView *getExprotResultAlertView() = 0;
};

// Offers, once after a sign-in, to copy the guest's quick-access tiles and bookmark links to the
// signed-in user: at the first bookmark-sync success it asks, and on "ok" copies on its worker
// (a thread of its own: every copied item is a write of the user's database), then shows the
// result. The guest's data stays where it is.
//
// Whether the guest has anything to copy is read on a worker too (reads of the guest's file and the
// user's, which wait for a busy disk): setup() returns at once, and a sync success that comes
// before that look answered asks once it has, if the guest has something.
//
// The import captures the signed-in user and that user's database (and the guest's) when it
// starts, writes only there, and stops as soon as the user changes, so nothing lands in another
// user's (or the guest's) database. It asks no manager for anything on its worker, so the
// exporter's end may wait for it while the managers are cleaned up. setup() is idempotent and
// only one confirmation is open at a time. A link or tile that cannot be copied is logged and the
// import goes on with the next; an import that stops before its end, or fails, says so in the log
// and claims no success.
//
// At the quit the import under way finishes (the person asked for the copy, and it is local work
// of a few rows): the quit's step for background work waits for it, before the managers go.
// Destroyed outside the quit, the exporter stops the import at its next item and waits for it.
//
// Main thread, except the import on its worker.
class VLGuestDataExporter : public VLSingleton {
    VL_SINGLETON(VLGuestDataExporter)
public:
    // Not owned; whoever sets it clears it before it goes.
    void setGuestDataExporterDelegate(VLGuestDataExporterDelegate *delegate) { m_delegate = delegate; }
    VLGuestDataExporterDelegate *guestDataExporterDelegate() const { return m_delegate; }

    // After a sign-in: observes the next sync success when the guest has something to copy (which
    // a look on a worker tells a little later).
    void setup();
    // Whether setup()'s look at the guest's data has not answered yet.
    bool isLookingAtGuestData() const { return m_looking; }
    // Stops observing (an offer not yet made is withdrawn).
    void destroy();
    void synSuccess();
    // The confirmation's answer: 1 ("ok") starts the import; every answer ends the offer.
    void alertViewClickedButtonAtIndex(VLAlertView *alertView, int buttonIndex);

    bool syncedBookmark() const { return m_syncedBookmark; }
    void setSyncedBookmark(bool synced) { m_syncedBookmark = synced; }
    bool isImporting() const { return m_importing.load(); }

    static bool guestAddedSomething();
    // Whether the guest (its file) has bookmarks, or tiles the user (its file; none: nobody signed
    // in) lacks. Any thread; asks no manager.
    static bool guestAddedSomethingIn(
        const std::shared_ptr<VLDatabaseQueue> &guest, const std::shared_ptr<VLDatabaseQueue> &user);
    static bool isBookmarkDefaultHasData();
    static bool isGuestAccountQuickAccessHasData();
    static bool needExprot();

    // Tests: a pause before each copied item, so that a change of user can fall inside an import.
    void setItemPauseForTesting(int ms) { m_itemPauseMs = ms; }
    // Tests: holds setup()'s look at the guest's data (as a slow disk would) until released.
    void setLookHeldForTesting(bool held);

private:
    VLGuestDataExporter();
    ~VLGuestDataExporter() override;
    void singletonDealloc() override;
    void guestDataLooked(quint64 look, bool something);
    void importGuestData();
    // On the main thread, once the import ended: whether it ran to its end.
    void importEnded(bool finished);
    // On the worker: false once the import must stop.
    bool goOn() const;
    void importQuickAccessDataFromGuestAccount(const std::shared_ptr<VLDatabaseQueue> &guest,
        const std::shared_ptr<VLDatabaseQueue> &target, const QPointer<QObject> &alive);
    void importBookmarkData(
        const std::shared_ptr<VLDatabaseQueue> &guest, const std::shared_ptr<VLDatabaseQueue> &target);
    void updateItemView(const QDItemInfo &item);

    VLGuestDataExporterDelegate *m_delegate = nullptr;
    bool m_syncedBookmark = false;
    bool m_observing = false;
    QPointer<VLAlertView> m_confirmation;
    // setup()'s look: its number (the answer to an earlier one is stale), whether it is under way,
    // and whether a sync success came meanwhile.
    quint64 m_looks = 0;
    bool m_looking = false;
    bool m_successWhileLooking = false;
    std::atomic<bool> m_importing { false };
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_itemPauseMs { 0 };
    // The context of what the import hands to the main thread: dropped once the exporter ends.
    std::unique_ptr<QObject> m_lifetime;
    std::unique_ptr<VLWorker> m_worker;
    // Where setup() looks: short reads, and one not started at the quit is dropped (nobody waits
    // for the offer then).
    std::unique_ptr<VLWorker> m_look;
};
