#pragma once

#include "core/Sync/AddonTabSync/TabItem.h"
#include "core/Utils/VLSingleton.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class TabSynProtocol;
class VLServiceRequest;
struct VLServiceReply;

// The client of the add-on sync service, which keeps one tabs document and a version per user and
// moves it in blocks (TabSynUtils gives the document and the block encoding). Every address is the
// service setting "addOnSyncHost", the caller's domain text and "/v3/<app GUID>/<user>/<resource
// id>/" followed by the step's resource, all POST:
//   ver                          {device, app, device_version}            -> {version}
//   pre_up                       {app, file_key, hash_key, device,        -> {session_id,
//                                 device_version, version, enc, file_size}    max_block_size}
//   up_blk/<session>?begin=&end= form "data=<block>"
//   end_up/<session>
//   pre_dl                       {app, device, hash_key, version, enc,    -> {file_key, session_id,
//                                 device_version}                             file_size, max_block_size}
//   /dl_blk/<session>?begin=&end=  (so the path holds "//dl_blk")            -> the block
//   end_dl/<session>
// "begin" and "end" are the first and last byte of a block in the unpacked document. The app GUID
// ("addOnAppGuid") and the block key text ("transferBlockKey") are service settings; without them
// nothing is sent and the operation fails. Keys, bodies and blocks never reach a log.
//
// Each operation reports once to its delegate, after its last step: synDidSuccess... or synDidFail.
// Requests of all operations go one at a time, in the order asked, over https only, each failing
// after requestTimeoutMs without progress. Main thread only; the delegate is not retained
// (forgetDelegate() before it goes).
class TabSyn : public QObject, public VLSingleton {
    Q_OBJECT
    VL_SINGLETON(TabSyn)

public:
    static TabSyn *getTabSyn() { return sharedInstance(); }

    // Reads the service's version: a version other than 0 is downloaded (as downld), 0 reports
    // success at once with no tabs. No operation name.
    void startSynTabHashKeyDomainCurrentVersionCurrentTabsDelegate(const QString &userId,
        const QString &hashKey, const QString &domain, qint64 currentVersion,
        const QList<TabItem> &currentTabs, TabSynProtocol *delegate);
    // Uploads the tabs as a document of version 1; reports the tabs and version 1 (operation
    // "upload").
    void upldHashKeyDomainCurrentTabsDelegate(const QString &userId, const QString &hashKey,
        const QString &domain, const QList<TabItem> &currentTabs, TabSynProtocol *delegate);
    // Reads the version, then downloads the document when there is one; reports its tabs and the
    // service's version (operation "download").
    void downldHashKeyDomainDelegate(
        const QString &userId, const QString &hashKey, const QString &domain, TabSynProtocol *delegate);

    // Operations of this delegate go on but report nothing more.
    void forgetDelegate(TabSynProtocol *delegate);
    // Whether a request is under way or waiting.
    bool isBusy() const;

    int requestTimeoutMs() const { return m_requestTimeoutMs; }
    void setRequestTimeoutMs(int ms) { m_requestTimeoutMs = ms; }

private:
    struct Context;
    using Handler = std::function<void(Context &, const VLServiceReply &)>;
    struct Pending {
        std::shared_ptr<Context> context;
        QString path;
        QByteArray body;
        QByteArray contentType;
        qint64 maxAnswerBytes = 0;
        QString failureName;
        Handler handler;
    };

    TabSyn();
    ~TabSyn() override;

    std::shared_ptr<Context> newContext(const QString &userId, const QString &hashKey, const QString &domain,
        TabSynProtocol *delegate, const QString &operating);
    void start(const std::shared_ptr<Context> &context);
    void toRun(const std::shared_ptr<Context> &context);
    void runStep(const std::shared_ptr<Context> &context);
    void stepDone(const std::shared_ptr<Context> &context);
    void send(Pending pending);
    void pump();
    void answered(const Pending &pending, const VLServiceReply &reply);
    void fail(const std::shared_ptr<Context> &context, const QString &name, const QString &reason);
    void succeed(const std::shared_ptr<Context> &context);
    void report(const std::shared_ptr<Context> &context, bool success);

    void requestVersion(const std::shared_ptr<Context> &context);
    void announceUpload(const std::shared_ptr<Context> &context);
    void sendUploadBlock(const std::shared_ptr<Context> &context);
    void endUpload(const std::shared_ptr<Context> &context);
    void announceDownload(const std::shared_ptr<Context> &context);
    void fetchDownloadBlock(const std::shared_ptr<Context> &context);
    void endDownload(const std::shared_ptr<Context> &context);

    QList<std::shared_ptr<Context>> m_running; // until their report is delivered
    QList<Pending> m_waiting;
    QPointer<VLServiceRequest> m_inFlight;
    int m_requestTimeoutMs = 30000;
};
