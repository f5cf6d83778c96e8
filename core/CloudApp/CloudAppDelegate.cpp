#include "core/CloudApp/CloudAppDelegate.h"

#include "core/Account/VLAccountManager.h"
#include "platform/VLDispatch.h"

namespace {

QString currentPushUser()
{
    const std::optional<qint64> uid = VLAccountManager::sharedInstance()->currentUserID();
    return uid ? QString::number(*uid) : QStringLiteral("0");
}

} // namespace

void CloudAppDelegate::startPushEngine()
{
    const QString user = currentPushUser();
    if (m_pushOpen && m_pushUser == user)
        return;
    m_pushOpen = true;
    m_pushUser = user;
}

void CloudAppDelegate::closePushEngine()
{
    m_pushOpen = false;
    m_pushUser.clear();
}

void CloudAppDelegate::accountChange()
{
    ++m_accountChanges;
}

void CloudAppDelegate::getURLFromNameFromDeviceIDWithReturnBlock(
    const QString &, const QString &, URLReturnBlock block)
{
    if (block)
        VLDispatch::mainAsync([block = std::move(block)] { block(NotSignedIn, QString()); });
}

void CloudAppDelegate::getTextFromNameToLocalFilePathFromDeviceIDWithReturnBlock(
    const QString &, const QString &, const QString &, FileReturnBlock block)
{
    if (block)
        VLDispatch::mainAsync([block = std::move(block)] { block(NotSignedIn); });
}

void CloudAppDelegate::getImageForNameToLocalFilePathFromDeviceIDWithReturnBlock(
    const QString &, const QString &, const QString &, FileReturnBlock block)
{
    if (block)
        VLDispatch::mainAsync([block = std::move(block)] { block(NotSignedIn); });
}
