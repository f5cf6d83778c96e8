/*
 * Runs a three-state strip from the scroll states its owner passes in. While the reader drags,
 * tesselRefreshScrollViewDidScroll moves it between Normal and Pulling; letting go leads to
 * Loading or back to Normal, and the owner ends Loading through
 * tesselRefreshScrollViewDataSourceDidFinishedLoading. setState is where a change of state becomes
 * texts, spinner and arrow. The strip answers the owner by writing bottomInset into the state it
 * was given, so the owner has to copy that value back.
 */
#include "app/ReadMode/TesselRefreshTableHeaderView.h"

#include "platform/VLLocalization.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVariantAnimation>

TesselRefreshTableHeaderView::TesselRefreshTableHeaderView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
    , m_background(226, 231, 237)
    , m_textColour(87, 108, 137)
{
    setGeometry(frame);
    // Tells Qt not to clear the widget before painting; paintEvent must therefore fill the whole
    // rectangle, also when the arrow is hidden.
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_lastUpdatedLabel = new QLabel(this);
    m_lastUpdatedLabel->setObjectName(QStringLiteral("lastUpdatedLabel"));
    m_lastUpdatedLabel->setGeometry(0, 55, frame.width(), 20);
    QFont small = font();
    small.setPointSize(12);
    m_lastUpdatedLabel->setFont(small);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setGeometry(0, 37, frame.width(), 20);
    QFont bold = font();
    bold.setPointSize(13);
    bold.setBold(true);
    m_statusLabel->setFont(bold);
    for (QLabel *label : { m_lastUpdatedLabel, m_statusLabel }) {
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
    }

    m_activityView = new QProgressBar(this);
    m_activityView->setObjectName(QStringLiteral("activityView"));
    // An empty range makes QProgressBar show a busy indicator instead of a percentage.
    m_activityView->setRange(0, 0);
    m_activityView->setTextVisible(false);
    m_activityView->setGeometry(frame.width() / 2 - 200, 45, 20, 20);
    m_activityView->hide();
    // Both calls reach into the labels and the spinner, so they come after those exist. m_state is
    // already Normal here, so the arrow is set without an animation.
    changeColorMode(false);
    setState(Normal);
}

void TesselRefreshTableHeaderView::setHasNextPage(bool hasNextPage)
{
    // In Loading the text stays as it is; the stored flag takes effect when the strip returns to
    // Normal.
    m_hasNextPage = hasNextPage;
    // The texts follow at once, in whatever state the strip is.
    if (m_state == Pulling)
        m_statusLabel->setText(VLLocalizedString(
            hasNextPage ? QStringLiteral("readmode_load_action") : QStringLiteral("readmode_back_action")));
    else if (m_state == Normal)
        m_statusLabel->setText(VLLocalizedString(
            hasNextPage ? QStringLiteral("readmode_load_prompt") : QStringLiteral("readmode_back_prompt")));
}

void TesselRefreshTableHeaderView::setState(State state)
{
    switch (state) {
    case Pulling:
        m_statusLabel->setText(VLLocalizedString(
            m_hasNextPage ? QStringLiteral("readmode_load_action") : QStringLiteral("readmode_back_action")));
        turnArrow(M_PI, true);
        break;
    case Normal:
        // m_state still holds the state being left. From Pulling the arrow is seen and turns back
        // smoothly; from Loading it was hidden, so further down it is put upright at once.
        if (m_state == Pulling)
            turnArrow(0, true);
        m_statusLabel->setText(VLLocalizedString(
            m_hasNextPage ? QStringLiteral("readmode_load_prompt") : QStringLiteral("readmode_back_prompt")));
        m_activityView->hide();
        m_arrowHidden = false;
        if (m_state != Pulling)
            turnArrow(0, false);
        refreshLastUpdatedDate();
        break;
    case Loading:
        m_statusLabel->setText(VLLocalizedString(QStringLiteral("readmode_loading")));
        m_activityView->show();
        m_arrowHidden = true;
        break;
    }
    // Assigned last because the Normal case compares the old state. A delegate asked for the
    // bottom text during that case still reads the old state.
    m_state = state;
    update();
}

void TesselRefreshTableHeaderView::refreshLastUpdatedDate()
{
    m_lastUpdatedLabel->setText(
        m_delegate ? m_delegate->tesselRefreshTableHeaderDataSourceBottomText(this) : QString());
}

bool TesselRefreshTableHeaderView::clientIsLoading()
{
    return m_delegate && m_delegate->tesselRefreshTableHeaderDataSourceIsLoading(this);
}

void TesselRefreshTableHeaderView::tesselRefreshScrollViewDidScroll(VLScrollViewState &scrollView)
{
    refreshLastUpdatedDate();
    // While loading, scrolling changes no state; it just keeps room for the strip below the
    // content.
    if (m_state == Loading) {
        scrollView.bottomInset = pullDistance;
        return;
    }
    if (!scrollView.dragging)
        return;
    const bool loading = clientIsLoading();
    // With content 2000 high and a view of 600, the line is 2082.5: offset 1490 (bottom 2090)
    // turns the strip to Pulling, offset 1480 (bottom 2080) turns it back, and exactly 2082.5
    // changes nothing.
    const qreal pulledTo = scrollView.contentHeight + pullDistance;
    if (m_state == Pulling && scrollView.visibleBottom() < pulledTo && scrollView.offsetY > 0 && !loading)
        setState(Normal);
    else if (m_state == Normal && scrollView.visibleBottom() > pulledTo && !loading)
        setState(Pulling);
    // Room left over from an earlier load is given up once the reader drags again.
    if (scrollView.bottomInset != 0)
        scrollView.bottomInset = 0;
}

void TesselRefreshTableHeaderView::tesselRefreshScrollViewDidEndDragging(VLScrollViewState &scrollView)
{
    const bool loading = clientIsLoading();
    // For content 2000 high, letting go at 2055 does nothing and at 2056 triggers. The state is
    // not consulted, so between 55 and 82.5 points a load starts though the strip never reached
    // Pulling.
    if (scrollView.visibleBottom() <= scrollView.contentHeight + triggerDistance || loading) {
        letGoWithoutLoading();
        return;
    }
    if (m_hasNextPage) {
        setState(Loading);
        scrollView.bottomInset = triggerDistance;
    } else {
        letGoWithoutLoading();
    }
    // Must follow setState(Loading): a delegate that has the page ready may report the end of
    // loading inside this call, and a later switch to Loading would then leave the spinner
    // running.
    if (m_delegate)
        m_delegate->tesselRefreshTableHeaderDidTriggerRefresh(this);
}

void TesselRefreshTableHeaderView::letGoWithoutLoading()
{
    // Once let go, a strip that is not loading reads "pull" again: on a page too short to scroll
    // nothing else would turn it back from "release".
    if (m_state == Pulling)
        setState(Normal);
}

void TesselRefreshTableHeaderView::tesselRefreshScrollViewDataSourceDidFinishedLoading(VLScrollViewState &)
{
    setState(Normal);
}

void TesselRefreshTableHeaderView::changeColorMode(bool dark)
{
    m_background = dark ? QColor(39, 39, 39) : QColor(226, 231, 237);
    m_textColour = dark ? QColor(99, 99, 99) : QColor(87, 108, 137);
    for (QLabel *label : { m_lastUpdatedLabel, m_statusLabel }) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, m_textColour);
        label->setPalette(palette);
    }
    update();
}

QString TesselRefreshTableHeaderView::statusText() const
{
    return m_statusLabel->text();
}

QString TesselRefreshTableHeaderView::bottomText() const
{
    return m_lastUpdatedLabel->text();
}

bool TesselRefreshTableHeaderView::isArrowAnimating() const
{
    return m_arrowAnimation && m_arrowAnimation->state() == QAbstractAnimation::Running;
}

bool TesselRefreshTableHeaderView::isSpinning() const
{
    // Asks whether the spinner would show if the strip did, so the answer does not depend on the
    // strip being on screen.
    return m_activityView->isVisibleTo(const_cast<TesselRefreshTableHeaderView *>(this));
}

void TesselRefreshTableHeaderView::turnArrow(qreal angle, bool animated)
{
    // Two running animations would both write m_arrowAngle. The new one starts from the angle
    // reached so far, so a turn reversed halfway does not jump.
    if (m_arrowAnimation)
        m_arrowAnimation->stop();
    if (!animated) {
        m_arrowAngle = angle;
        update();
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(arrowAnimationMs);
    animation->setStartValue(m_arrowAngle);
    animation->setEndValue(angle);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_arrowAngle = value.toReal();
        update();
    });
    m_arrowAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TesselRefreshTableHeaderView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The same positions as in the constructor; change both together.
    m_lastUpdatedLabel->setGeometry(0, 55, width(), 20);
    m_statusLabel->setGeometry(0, 37, width(), 20);
    m_activityView->setGeometry(width() / 2 - 200, 45, 20, 20);
}

void TesselRefreshTableHeaderView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    if (m_arrowHidden)
        return;
    // The arrow: a shaft and a head pointing up at rest, down once turned by half a turn.
    painter.setRenderHint(QPainter::Antialiasing);
    // The origin moves to the arrow's centre, (40, 50.5), so that it turns on the spot; the path
    // runs from -24 to 24 around it.
    painter.translate(25 + 15, 23 + 27.5);
    // The angle is kept in radians while QPainter takes degrees: M_PI becomes 180.
    painter.rotate(m_arrowAngle * 180 / M_PI);
    QPainterPath path;
    path.moveTo(0, -24);
    path.lineTo(10, -10);
    path.lineTo(3, -10);
    path.lineTo(3, 24);
    path.lineTo(-3, 24);
    path.lineTo(-3, -10);
    path.lineTo(-10, -10);
    path.closeSubpath();
    painter.fillPath(path, m_textColour);
}
