#pragma once

#include "core/CloudApp/CloudAppMessageHandler.h"
#include "core/CloudApp/FileSource.h"

#include <QElapsedTimer>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class SendFileCloudApp;

// The items other devices of the user send to this one: from push notices of "dsnd" and from the
// transfer service's list of waiting items, each delivered once to the received-item block with
// (path, type, sending device, screen name). The list is fetched when asked (at each binding of
// the push channel and at activation) and by a repeating timer (VLCloudTiming::listTimerMs) while
// it runs, so that items whose notice was lost arrive all the same.
//
// An item is delivered once per sign-in, and only of a type the browser takes ("link", "text",
// "image"). An item whose delete notice failed earlier (the table of SendFileCloudApp) is not
// delivered again: each later notice of it repeats the delete notice instead. An item whose fetch
// failed may be delivered again.
//
// It holds the whole policy of what is received; the application only announces it and opens the
// tab. It fetches what was delivered: a link's address (openableAddress()), or a text or an image
// written directly into the downloads folder under receivedFileName(), with a counter when that
// name is taken. Main thread only.
class SendFileCloudAppMessageHandler : public CloudAppMessageHandler {
public:
    using SendFileChangeNotifyBlock = std::function<int(
        const QString &path, const QString &type, const QString &fromDevice, const QString &screenName)>;
    using URLReturnBlock = std::function<void(int code, const QString &url)>;
    // code 0: the item lies at localPath.
    using FileReturnBlock = std::function<void(int code, const QString &localPath)>;

    // A link that is not an address the browser may open, from a device or a person.
    static constexpr int RefusedLink = -1;

    // A share another person sent ("other_transfile"), as its notice gives it; link is the
    // address "view" opens.
    struct UserSend {
        QString avatarUrl;
        QString nickName;
        QString type;
        QString message;
        QString link;
    };
    using UserSendBlock = std::function<void(const UserSend &share)>;
    // Shares that wait behind the one asked; a later one is dropped (its sender can share again),
    // so that nobody fills the memory or the screen with questions.
    static constexpr int kMaximumWaitingShares = 8;
    // Links from the user's own devices open by themselves, but no more than this many in each
    // VLCloudTiming::receivedLinkWindowMs; at most kMaximumWaitingLinks others wait. Texts and
    // images land at the same pace, in a window and a queue of their own.
    static constexpr int kLinksPerWindow = 3;
    static constexpr int kMaximumWaitingLinks = 20;
    // Posted (no object) when what waits changes; user info "shares", "links" and "files" (texts
    // and images), the numbers waiting, and "dropped", the shares dropped since the handler was
    // made (ints).
    static const QString kReceivedItemsWaitingNotification; // "vl:received_items_waiting"

    explicit SendFileCloudAppMessageHandler(const std::shared_ptr<SendFileCloudApp> &cloudApp);
    ~SendFileCloudAppMessageHandler() override;

    // Set: whatever waits (notices, a fetched list) is not delivered until handleAllCachedMessages().
    void setSendFileChangeNotifyBlock(SendFileChangeNotifyBlock block)
    {
        m_sendFileChangeNotifyBlock = std::move(block);
    }
    const SendFileChangeNotifyBlock &sendFileChangeNotifyBlock() const { return m_sendFileChangeNotifyBlock; }

    bool canHandleNewMessageFromPushEngineNow() const override { return bool(m_sendFileChangeNotifyBlock); }
    void handleMessageFromPushEngine(const QVariantMap &data) override;
    void handleAllCachedMessages() override;

    // Shares from other people are asked one at a time: the user-send block gets one share, and
    // the next only once userSendAnswered() says that its question went. Only a signed-in user has
    // a handler, so the guest is asked nothing.
    // Set: a share that waits for it is asked on a later turn.
    void setUserSendBlock(UserSendBlock block);
    const UserSendBlock &userSendBlock() const { return m_userSendBlock; }
    // Asked now when no other share is, else it waits (or is dropped beyond the limit).
    void receiveUserSend(const UserSend &share);
    // The question of the share asked last went, however: the next waiting one is asked on a
    // later turn.
    void userSendAnswered();
    bool isAskingUserSend() const { return m_askingUserSend; }
    int waitingUserSendCount() const { return int(m_waitingUserSends.size()); }
    // Shares dropped beyond kMaximumWaitingShares since the handler was made.
    int droppedUserSendCount() const { return m_droppedUserSends; }

    // Links are delivered (and so open) kLinksPerWindow at most in each window; the later ones
    // wait in arrival order and go as a window has room again, or all at once when the user asks
    // for them. A notice beyond the waiting ones is not kept: it counts as not delivered, and the
    // service's list brings it again.
    int waitingLinkCount() const { return int(m_links.waiting.size()); }
    // Texts and images wait as links do, and land as a window has room again.
    int waitingFileCount() const { return int(m_files.waiting.size()); }
    void deliverWaitingLinks();

    // Whether the item at path is to be delivered now; records it as delivered when it is.
    bool needToHandleMessageWithTypeFromDevice(
        const QString &path, const QString &type, const QString &fromDevice);
    // Fetches the waiting list and delivers it (when the block is set; otherwise it waits).
    void getFileSources();
    void handleAllFileSources();
    // The paths of the fetched lists that wait for the block; empty when none waits.
    QStringList fileSourcePaths() const { return m_fileSources ? m_fileSources->keys() : QStringList(); }
    void removeReceviedMessagesAtPath(const QString &path);
    void clearAllReceivedMessages();
    void startFileSourcesTimer();
    void stopFileSourcesTimer();
    bool isFileSourcesTimerActive() const;

    // The delivered link; a failed fetch frees the path for a later notice.
    void getURLFromNameFromDeviceIDWithReturnBlock(
        const QString &path, const QString &fromDevice, URLReturnBlock block);
    // The delivered text or image, into the downloads folder under receivedFileName() of the
    // sender's screen name, with a counter when the name is taken.
    void getTextFromNameToDownloadsNamedFromDeviceIDWithReturnBlock(
        const QString &path, const QString &screenName, const QString &fromDevice, FileReturnBlock block);
    void getImageFromNameToDownloadsNamedFromDeviceIDWithReturnBlock(
        const QString &path, const QString &screenName, const QString &fromDevice, FileReturnBlock block);

    // The address a received link opens, normalised, or null when it may not be opened: http or
    // https with a host, and from the user's own devices also the browser's "vl:" pages. No file
    // address, nothing another application would be asked to open.
    static QString openableAddress(const QString &link, bool fromOwnDevice);
    // The host (with its port when it has one) that an address opens, as a question names it:
    // in its ASCII form, so that a name of look-alike letters shows what it is.
    static QString hostOfAddress(const QString &address);
    // The name a received text or image gets in the downloads folder before a counter keeps it
    // from replacing a file: the last part of the sender's screen name (of the cloud path when
    // there is none), made one safe, visible name; a text always ends in ".txt", an image keeps
    // its own extension.
    static QString receivedFileName(const QString &path, const QString &type, const QString &screenName);
    // Whether the browser takes items of that type.
    static bool isReceivedType(const QString &type);
    // The share of an "other_transfile" notice's message; nothing when a field is not a text or
    // the link may not be opened. The sender's name and message come as oneLineText(): a question
    // shows them, and a line break or a direction control of theirs would make it say what it
    // does not ("View opens www.bank.example" on a line of its own).
    static std::optional<UserSend> userSendFromMessage(const QJsonObject &message);
    // text on one line: line breaks of every kind (and other blanks) as single blanks, control
    // and format characters (direction overrides and isolates among them) removed, trimmed.
    static QString oneLineText(const QString &text);

private:
    std::shared_ptr<SendFileCloudApp> sendFileApp() const;
    void getFileToDownloads(const QString &path, const QString &type, const QString &screenName,
        const QString &fromDevice, FileReturnBlock block);
    void deliver(
        const QString &path, const QString &type, const QString &fromDevice, const QString &screenName);

    // The pace of one kind of item from the user's own devices: when the items of the current
    // window went (ms of m_clock), and those that wait for room.
    struct Pace {
        QList<FileSource> waiting;
        QList<qint64> times;
        std::unique_ptr<QTimer> timer;
    };
    Pace &paceOf(const QString &type) { return type == QLatin1String("link") ? m_links : m_files; }
    // Prunes the window: whether one more item may go now.
    bool mayGoNow(Pace &pace);
    void deliverWaitingAsRoomAllows(Pace &pace);
    void scheduleWaiting(Pace &pace);
    void askNextUserSend();
    void postWaitingCounts() const;

    std::optional<QMap<QString, FileSource>> m_fileSources;
    QSet<QString> m_receviedMessages;
    SendFileChangeNotifyBlock m_sendFileChangeNotifyBlock;
    std::unique_ptr<QTimer> m_fileSourcesTimer;
    // Local files being written by fetches, so that two fetches never pick the same name.
    QSet<QString> m_pendingLocalPaths;
    Pace m_links;
    Pace m_files; // texts and images
    QElapsedTimer m_clock;
    UserSendBlock m_userSendBlock;
    QList<UserSend> m_waitingUserSends;
    int m_droppedUserSends = 0;
    bool m_askingUserSend = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
