/*
 * Builds tips through VLTipView, shows them at a point in a view and keeps a weak pointer to each
 * kind for the getters. m_tipTimerView doubles as the gate that the gesture and close-all creators
 * check first. Gesture and text tips report back through the timer delegate, the account tip
 * through the plain one, and each route clears its own pointers. Each tip shown also joins
 * m_listening, which singletonDealloc() walks to unhook the manager.
 */
#include "app/Utils/VLTipViewManager.h"

VLTipView *VLTipViewManager::createTipViewWithGestureMsg2Msg3Msg4Msg5AtPointInViewTipViewType(
    const QString &text1, const QString &msg2, const QString &msg3, const QString &msg4, const QString &msg5,
    const QPoint &point, QWidget *view, int tipViewType)
{
    // The QPointer turns null when its tip is destroyed, so the gate opens even if no dismissal
    // callback came.
    if (m_tipTimerView || !view)
        return nullptr;
    QString text2 = msg2;
    QString icon2 = QStringLiteral("Tips_Gesture_Icon_NewTab");
    switch (tipViewType) {
    case VLTipView::GestureCloseTabType:
        text2 = msg3;
        icon2 = QStringLiteral("Tips_Gesture_Icon_CloseTab");
        break;
    case VLTipView::GestureNextTabType:
        text2 = msg4;
        icon2 = QStringLiteral("Tips_Gesture_Icon_NextTab");
        break;
    case VLTipView::GesturePreviousTabType:
        text2 = msg5;
        icon2 = QStringLiteral("Tips_Gesture_Icon_PrevTab");
        break;
    default:
        break;
    }
    VLTipView *tip = VLTipView::initTipViewWithGuestureString2ImageName1ImageName2TipType(
        text1, text2, QStringLiteral("Tips_Icon_Info"), icon2, tipViewType);
    // Leaving before anything is stored keeps a refused tip from closing the gate.
    if (!tip)
        return nullptr;
    tip->setTimerTipdelegate(this);
    m_listening.append(tip);
    tip->showPopTipAtPointInView(point, view);
    m_tipTimerView = tip;
    return tip;
}

VLTipView *VLTipViewManager::createTipTimerViewWithStringsOnlyAlternativeGestureAtPointInView(
    const QString &text, const QPoint &point, QWidget *view)
{
    if (m_tipTimerView || !view)
        return nullptr;
    VLTipView *tip = showTextTip(text, point, view);
    m_tipTimerView = tip;
    // The same tip under a second name: one pointer holds the gate, the other answers
    // tipCloseAllTagsView().
    m_tipCloseAllTagsView = tip;
    return tip;
}

VLTipView *VLTipViewManager::createTipTimerViewWithDownloadAtPointInView(
    const QString &text, const QPoint &point, QWidget *view)
{
    if (!view)
        return nullptr;
    // Replaces the pointer only: an earlier download tip is not closed here and stays in
    // m_listening. The gate is left alone.
    m_tipDownloadView = showTextTip(text, point, view);
    return m_tipDownloadView;
}

VLTipView *VLTipViewManager::createTipTimerViewWithStringsOnlyAtPointInView(
    const QString &text, const QPoint &point, QWidget *view)
{
    if (!view)
        return nullptr;
    m_tipTimerStringsView = showTextTip(text, point, view);
    return m_tipTimerStringsView;
}

VLTipView *VLTipViewManager::createTipViewWithAccountAtPointInView(
    const QString &text, const QPoint &point, QWidget *view)
{
    if (!view)
        return nullptr;
    VLTipView *tip = VLTipView::initTipViewWithAccount(text);
    if (!tip)
        return nullptr;
    tip->setDelegate(this);
    m_listening.append(tip);
    tip->showPopTipAtPointInView(point, view);
    m_tipAccountView = tip;
    return tip;
}

VLTipView *VLTipViewManager::showTextTip(const QString &text, const QPoint &point, QWidget *view)
{
    VLTipView *tip = VLTipView::initTipViewWithStrings(text);
    tip->setTimerTipdelegate(this);
    m_listening.append(tip);
    tip->showClippedTipAtPointInView(point, view);
    return tip;
}

void VLTipViewManager::popTipViewWasDismissedByUser(VLPopTipView *)
{
    m_tipAccountView = nullptr;
}

void VLTipViewManager::popTipTimerViewWasDismissedByUser(VLTipView *)
{
    // The sender is not looked at, so the end of a download or text tip reopens the gate too.
    m_tipTimerView = nullptr;
    m_tipCloseAllTagsView = nullptr;
    m_tipTimerStringsView = nullptr;
    m_tipDownloadView = nullptr;
    // A null QPointer equals the entries whose tips are destroyed; live tips stay listed.
    m_listening.removeAll(QPointer<VLTipView>());
}

void VLTipViewManager::singletonDealloc()
{
    for (const QPointer<VLTipView> &tip : std::as_const(m_listening)) {
        if (!tip)
            continue;
        // The list mixes both kinds of tip, so both delegates are cleared.
        tip->setTimerTipdelegate(nullptr);
        tip->setDelegate(nullptr);
    }
    m_listening.clear();
    VLSingleton::singletonDealloc();
}
