#include "core/Sync/Bookmarks/SynDelegate.h"

#include "core/Account/VLAccountManager.h"
#include "core/Databases/UserDatabaseCreator.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Sync/Utils/SynUtils.h"
#include "core/Utils/VLCommons.h"
#include "platform/VLDispatch.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLReachability.h"

#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

const QString VLSynStartNotification = QStringLiteral("vlcmd:syn_start");
const QString VLSynSuccessNotification = QStringLiteral("vlcmd:syn_success");
const QString VLSynFailNotification = QStringLiteral("vlcmd:syn_fail");
const QString VLSynUserErrorNotification = QStringLiteral("vlcmd:syn_user_error");
const QString VLSynNetworkErrorNotification = QStringLiteral("vlcmd:syn_network_error");

namespace {

QPointer<SynDelegate> &current()
{
    static QPointer<SynDelegate> client;
    return client;
}

// The user whose folder holds the file: "user_<id>"; none for the guest's "user_default".
QString userIdOfDatabase(const VLDatabase *db)
{
    QString pattern = QRegularExpression::escape(VLUserPathFormat);
    pattern.replace(QRegularExpression::escape(QStringLiteral("%@")), QStringLiteral("([0-9]+)"));
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$"))
              .match(QFileInfo(db->databasePath()).dir().dirName());
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

SynDelegate::SynDelegate()
{
    current() = this;
    // Posted on the opening thread, before the file is used; must not wait for the main thread.
    VLNotificationCenter::defaultCenter().addObserver(
        this, VLSetUpBMTableNotification, [](const VLNotification &n) {
            auto *db = n.objectAs<VLDatabase *>();
            if (db)
                SynUtils::installModifiedHookForUser(db, userIdOfDatabase(db));
        });
}

SynDelegate::~SynDelegate()
{
    VLNotificationCenter::defaultCenter().removeObserver(this);
}

SynDelegate *SynDelegate::delegate()
{
    return current();
}

void SynDelegate::startToSyn()
{
    ++m_synRequests;
    if (m_running)
        return;
    QStringList outcome;
    if (!VLAccountManager::sharedInstance()->isCurrentUserValid())
        outcome << VLSynUserErrorNotification;
    else if (!VLReachability::isReachable())
        outcome << VLSynNetworkErrorNotification;
    else
        outcome << VLSynStartNotification << VLSynFailNotification;
    m_running = true;
    QPointer<SynDelegate> self(this);
    VLDispatch::mainAsync([self, outcome] {
        if (self)
            self->m_running = false;
        for (const QString &name : outcome)
            VLNotificationCenter::defaultCenter().post(name);
    });
}
