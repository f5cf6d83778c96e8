#include "core/Sync/Bookmarks/SynDelegate.h"

#include "core/Account/VLAccountManager.h"
#include "platform/VLDispatch.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLReachability.h"

#include <QPointer>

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

} // namespace

SynDelegate::SynDelegate()
{
    current() = this;
}

SynDelegate::~SynDelegate() = default;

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
