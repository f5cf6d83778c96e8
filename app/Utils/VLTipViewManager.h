#pragma once

#include "app/Utils/VLTipView.h"
#include "core/Utils/VLSingleton.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>

class QWidget;

// Makes the first-use tips and remembers those on screen. The gesture tips and the close-all tip
// (the "timer" tips) come one at a time: while one is up, no other is made. The download tip and
// the plain text tip are never refused. A remembered tip is forgotten when its time is up (all
// timed tips at once) or when it goes with its container. Tips belong to the view they are shown
// in. Main thread only.
class VLTipViewManager : public VLSingleton, public VLPopTipViewDelegate, public VLTopTipTimerViewDelegate {
    VL_SINGLETON(VLTipViewManager)
public:
    // A gesture tip of type 2 to 5 with text1 first; the second text follows the type (msg2 new
    // tab and any other type, msg3 close tab, msg4 next tab, msg5 previous tab). Null while a
    // timer tip is up or once this gesture has been seen three times.
    VLTipView *createTipViewWithGestureMsg2Msg3Msg4Msg5AtPointInViewTipViewType(const QString &text1,
        const QString &msg2, const QString &msg3, const QString &msg4, const QString &msg5,
        const QPoint &point, QWidget *view, int tipViewType);
    // The close-all tip: a 3 s text tip with its pointer at point; null while a timer tip is up.
    VLTipView *createTipTimerViewWithStringsOnlyAlternativeGestureAtPointInView(
        const QString &text, const QPoint &point, QWidget *view);
    VLTipView *createTipTimerViewWithDownloadAtPointInView(
        const QString &text, const QPoint &point, QWidget *view);
    VLTipView *createTipTimerViewWithStringsOnlyAtPointInView(
        const QString &text, const QPoint &point, QWidget *view);
    // Null once the account tip has been seen.
    VLTipView *createTipViewWithAccountAtPointInView(const QString &text, const QPoint &point, QWidget *view);

    VLTipView *tipAccountView() const { return m_tipAccountView; }
    VLTipView *tipTimerView() const { return m_tipTimerView; }
    VLTipView *tipTimerStringsView() const { return m_tipTimerStringsView; }
    VLTipView *tipCloseAllTagsView() const { return m_tipCloseAllTagsView; }
    VLTipView *tipDownloadView() const { return m_tipDownloadView; }

    void popTipViewWasDismissedByUser(VLPopTipView *tip) override;
    void popTipTimerViewWasDismissedByUser(VLTipView *tip) override;

protected:
    void singletonDealloc() override;

private:
    VLTipViewManager() = default;
    ~VLTipViewManager() override = default;

    VLTipView *showTextTip(const QString &text, const QPoint &point, QWidget *view);

    QPointer<VLTipView> m_tipAccountView;
    QPointer<VLTipView> m_tipTimerView;
    QPointer<VLTipView> m_tipTimerStringsView;
    QPointer<VLTipView> m_tipCloseAllTagsView;
    QPointer<VLTipView> m_tipDownloadView;
    // Every tip that may still call back, so that none calls a manager that has gone.
    QList<QPointer<VLTipView>> m_listening;
};
