#include "core/Sync/Bookmarks/SynDelegate.h"

#include <QPointer>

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
}
