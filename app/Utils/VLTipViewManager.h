#pragma once

#include "core/Utils/VLSingleton.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

// Short tips over the browser: a timed tip with one text goes away by itself after a few seconds.
// The gesture and download tips come with the pictures of the tips' own screens, which are not
// part of the build yet.
//
// Main thread only.
class VLTipViewManager : public VLSingleton {
    VL_SINGLETON(VLTipViewManager)
public:
    // How long a timed tip stays.
    static constexpr int timedTipMs = 3000;

    // Shows the text as a timed tip centred on point in view and returns it; null while a timed
    // tip is showing already. The tip belongs to view.
    QWidget *createTipTimerViewWithStringsOnlyAlternativeGestureAtPointInView(
        const QString &text, const QPoint &point, QWidget *view);

    // The timed tip on screen; null when none.
    QWidget *tipTimerView() const { return m_tipTimerView; }
    QWidget *tipCloseAllTagsView() const { return nullptr; }
    QWidget *tipDownloadView() const { return nullptr; }

private:
    VLTipViewManager() = default;
    ~VLTipViewManager() override = default;

    QPointer<QWidget> m_tipTimerView;
};
