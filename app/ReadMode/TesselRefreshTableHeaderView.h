#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QVariantAnimation;
class TesselRefreshTableHeaderView;

// Where the reader stands in the page the strip follows, in points: the scrolled offset (beyond the
// end while the reader pulls past it), the visible height, the height of the content, whether the
// reader is dragging now, and the room kept below the content (the strip writes it).
struct VLScrollViewState {
    qreal offsetY = 0;
    qreal height = 0;
    qreal contentHeight = 0;
    bool dragging = false;
    qreal bottomInset = 0;

    qreal visibleBottom() const { return offsetY + height; }
};

// The client of the strip. Main thread.
class TesselRefreshTableHeaderDelegate {
public:
    virtual ~TesselRefreshTableHeaderDelegate() = default;
    // The reader let go beyond the trigger distance.
    virtual void tesselRefreshTableHeaderDidTriggerRefresh(TesselRefreshTableHeaderView *view) = 0;
    virtual bool tesselRefreshTableHeaderDataSourceIsLoading(TesselRefreshTableHeaderView *view) = 0;
    // The bottom text; empty by default.
    virtual QString tesselRefreshTableHeaderDataSourceBottomText(TesselRefreshTableHeaderView * /*view*/)
    {
        return QString();
    }
};

// The strip behind the bottom of the reading view that shows through when the reader pulls the
// page beyond its end: an arrow and a status text tell whether letting go loads the next page, a
// spinner runs while it loads, and the bottom text is the client's. Pulled 82.5 points past the
// end it turns to "release"; let go beyond 55 points it asks the client to load (and shows the
// spinner when there is a next page).
class TesselRefreshTableHeaderView : public QWidget {
    Q_OBJECT
public:
    enum State { Pulling = 0, Normal = 1, Loading = 2 };
    static constexpr qreal pullDistance = 82.5;
    static constexpr qreal triggerDistance = 55;
    static constexpr int arrowAnimationMs = 180;

    explicit TesselRefreshTableHeaderView(const QRect &frame, QWidget *parent = nullptr);

    TesselRefreshTableHeaderDelegate *delegate() const { return m_delegate; }
    void setDelegate(TesselRefreshTableHeaderDelegate *delegate) { m_delegate = delegate; }
    bool hasNextPage() const { return m_hasNextPage; }
    void setHasNextPage(bool hasNextPage);

    State state() const { return m_state; }
    void setState(State state);
    void refreshLastUpdatedDate();
    void letGoWithoutLoading();

    void tesselRefreshScrollViewDidScroll(VLScrollViewState &scrollView);
    void tesselRefreshScrollViewDidEndDragging(VLScrollViewState &scrollView);
    void tesselRefreshScrollViewDataSourceDidFinishedLoading(VLScrollViewState &scrollView);

    // Dark (true) or light colours.
    void changeColorMode(bool dark);

    QString statusText() const;
    QString bottomText() const;
    qreal arrowAngle() const { return m_arrowAngle; }
    bool isArrowAnimating() const;
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void turnArrow(qreal angle, bool animated);
    bool clientIsLoading();

    TesselRefreshTableHeaderDelegate *m_delegate = nullptr;
    State m_state = Normal;
    bool m_hasNextPage = false;
    QLabel *m_lastUpdatedLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QProgressBar *m_activityView = nullptr;
    QPointer<QVariantAnimation> m_arrowAnimation;
    qreal m_arrowAngle = 0;
    bool m_arrowHidden = false;
    QColor m_background;
    QColor m_textColour;
};
