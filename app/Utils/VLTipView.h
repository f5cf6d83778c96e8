#pragma once

#include "app/Utils/VLPopTipView.h"

class QTimer;
class VLTipView;

// Told when a timed tip's time is up (it then fades out by itself).
class VLTopTipTimerViewDelegate {
public:
    virtual ~VLTopTipTimerViewDelegate() = default;
    virtual void popTipTimerViewWasDismissedByUser(VLTipView *tip) = 0;
};

// A first-use tip. Its type decides how it is drawn and counted:
//   0 first-run guide (drawn empty), 1 account tip (its background picture only),
//   2 to 5 mouse gestures new tab, close tab, next tab, previous tab (a dark rounded box without a
//   pointer, at most three ends each), 6 and 7 text-only tips (a pointer bubble, never counted).
// Any other type draws nothing. Each end of a counted tip (its timer, or dissmissPopTipView())
// is counted in VLPopTipViewDateBase.
//
// The factories answer a tip that belongs to nobody until it is shown; a refused tip is null.
// A tip deletes itself once it has faded out. GUI thread.
class VLTipView : public VLPopTipView {
    Q_OBJECT
public:
    enum Type {
        GuideType = 0,
        AccountType = 1,
        GestureNewTabType = 2,
        GestureCloseTabType = 3,
        GestureNextTabType = 4,
        GesturePreviousTabType = 5,
        TextType = 6,
        PlainType = 7,
    };

    // How long the timed tips stay before they fade; tests shorten them.
    struct Durations {
        int textTipMs = 3000;
        int gestureTipMs = 5000;
    };
    static Durations durations();
    static void setDurations(const Durations &durations);

    // A gesture tip: icon, text, icon, text; null once this type has been seen to its end three
    // times. Stays 5 s, ignores taps.
    static VLTipView *initTipViewWithGuestureString2ImageName1ImageName2TipType(const QString &string1,
        const QString &string2, const QString &imageName1, const QString &imageName2, int tipType);
    // A text-only tip of type 6: never refused, stays 3 s, ignores taps.
    static VLTipView *initTipViewWithStrings(const QString &text);
    // The account tip; null once seen.
    static VLTipView *initTipViewWithAccount(const QString &text);

    static VLTipView *initWithMessage(const QString &message);
    static VLTipView *initWithCustomView(QWidget *view);
    static VLTipView *initWith2StringsAnd2ImageViewsSecondStringAImageNameSecondImage(
        const QString &string1, const QString &string2, const QString &imageName1, const QString &imageName2);
    static VLTipView *initWithStringsAndImageViewAImageName(const QString &text, const QString &imageName);
    static VLTipView *initWithBgImageTipImageAndStringsTipImageString(
        const QString &backgroundImageName, const QString &tipImageName, const QString &text);

    // The tip's content views; each is sized to its content.
    static QWidget *createViewWith2StringsAnd2ImagesSecondStringAImageNameSecondImage(
        const QString &string1, const QString &string2, const QString &imageName1, const QString &imageName2);
    static QWidget *createViewWithStringsAndImageAImageName(const QString &text, const QString &imageName);

    // Not owned; the owner clears it before it goes.
    VLTopTipTimerViewDelegate *timerTipdelegate() const { return m_timerTipdelegate; }
    void setTimerTipdelegate(VLTopTipTimerViewDelegate *delegate) { m_timerTipdelegate = delegate; }
    int tipViewType() const { return m_tipViewType; }
    void setTipViewType(int type) { m_tipViewType = type; }

    // Starts the one timer after which the tip ends by itself.
    void createTimer(float seconds);
    void handleTimer();
    // The account tip is put with its top left corner at point; every other tip is placed clipped.
    void showPopTipAtPointInView(const QPoint &point, QWidget *view);
    void dissmissPopTipView();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    explicit VLTipView(QWidget *parent = nullptr);

    VLTopTipTimerViewDelegate *m_timerTipdelegate = nullptr;
    int m_tipViewType = 0;
    QTimer *m_timer = nullptr;
};
