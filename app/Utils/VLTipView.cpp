/*
 * Builds the first-use tips, ends them and has each ending counted. A factory first asks
 * VLPopTipViewDateBase whether a limited tip may still appear, then builds the labels, sets the
 * type and look, and for timed tips starts the timer. The caller shows the result with
 * showPopTipAtPointInView(). The tip ends through handleTimer() or dissmissPopTipView(), which
 * start the fade, tell their delegate and store the count. The type links these steps: it selects
 * the placement, the painting and the key that is counted.
 */
#include "app/Utils/VLTipView.h"

#include "app/Utils/VLPopTipViewDateBase.h"
#include "core/Utils/NinePatchImage.h"
#include "platform/VLImage.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {

// Shared by all tips and read when a timed tip is built, so a later change does not affect timers
// already running.
VLTipView::Durations g_durations;
// Seen this often, a counted tip is refused.
constexpr int kMostEnds = 3;
constexpr int kUnbounded = 2000;
const QColor kBrown(105, 69, 7);

// Measures text wrapped at the given width. Empty text gets no size at all, so it adds nothing to
// the layouts that sum these widths and heights.
QSize textSize(const QString &text, const QFont &font, int width)
{
    if (text.isEmpty())
        return QSize(0, 0);
    return QFontMetrics(font).boundingRect(QRect(0, 0, width, kUnbounded), Qt::TextWordWrap, text).size();
}

QLabel *textLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    // Text that looks like markup is shown literally instead of being interpreted as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    return label;
}

QLabel *imageLabel(const QPixmap &pixmap, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Whatever style sheet the host view carries, the picture's own transparency shows.
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    label->setPixmap(pixmap);
    // Sized in points, not pixels: a 40 by 40 picture with a device pixel ratio of 2 makes a 20 by
    // 20 label. A missing picture makes a label of zero size, which the layouts can add up as
    // usual.
    label->resize(pixmap.isNull() ? QSize(0, 0) : pixmap.deviceIndependentSize().toSize());
    return label;
}

} // namespace

VLTipView::VLTipView(QWidget *parent)
    : VLPopTipView(parent)
{
    setObjectName(QStringLiteral("VLTipView"));
}

VLTipView::Durations VLTipView::durations()
{
    return g_durations;
}

void VLTipView::setDurations(const Durations &durations)
{
    g_durations = durations;
}

VLTipView *VLTipView::initTipViewWithGuestureString2ImageName1ImageName2TipType(const QString &string1,
    const QString &string2, const QString &imageName1, const QString &imageName2, int tipType)
{
    // Counts 0, 1 and 2 let the tip through and 3 refuses it. A type without a key reads as -1 and
    // is never refused.
    if (VLPopTipViewDateBase::readNumber(tipType) >= kMostEnds)
        return nullptr;
    VLTipView *tip = initWith2StringsAnd2ImageViewsSecondStringAImageNameSecondImage(
        string1, string2, imageName1, imageName2);
    tip->setTipViewType(tipType);
    tip->setDisableTapToDismiss(true);
    tip->setUserInteractionEnabled(false);
    tip->setBackgroundColor(Qt::black);
    tip->setFillAlpha(0.65);
    // The time runs from here, not from when the tip is shown, so the caller should show it right
    // away. The default 5000 ms is passed as 5 seconds and turned back into milliseconds by
    // createTimer().
    tip->createTimer(float(g_durations.gestureTipMs / 1000.0));
    return tip;
}

// Does not ask for a count, and its type has no key, so storing one at its end does nothing: this
// tip can appear any number of times.
VLTipView *VLTipView::initTipViewWithStrings(const QString &text)
{
    VLTipView *tip = initWithMessage(text);
    tip->setTipViewType(TextType);
    tip->setBackgroundColor(Qt::black);
    tip->setFillAlpha(0.65);
    tip->setTextFont(systemFont(15, true));
    tip->setTextColor(Qt::white);
    tip->createTimer(float(g_durations.textTipMs / 1000.0));
    tip->setDisableTapToDismiss(true);
    tip->setUserInteractionEnabled(false);
    return tip;
}

// Has no timer and ignores taps, so it stays until dissmissPopTipView() is called. That one ending
// stores 3, and the next call here answers null.
VLTipView *VLTipView::initTipViewWithAccount(const QString &text)
{
    if (VLPopTipViewDateBase::readNumber(AccountType) >= kMostEnds)
        return nullptr;
    VLTipView *tip = initWithBgImageTipImageAndStringsTipImageString(
        QStringLiteral("Tips_BG_BottomLeft.9.png"), QStringLiteral("Tips_Icon_Info.png"), text);
    tip->setTipViewType(AccountType);
    tip->setDisableTapToDismiss(true);
    // paintEvent() still draws the pointer bubble for this type; a fill opacity of 0 leaves only
    // the background picture to be seen.
    tip->setFillAlpha(0.0);
    return tip;
}

// The type stays 0, for which paintEvent() draws nothing and endings count under the guide's key,
// so callers set the proper type before showing the tip.
VLTipView *VLTipView::initWithMessage(const QString &message)
{
    auto *tip = new VLTipView;
    tip->setMessage(message);
    return tip;
}

VLTipView *VLTipView::initWithCustomView(QWidget *view)
{
    auto *tip = new VLTipView;
    tip->setCustomView(view);
    return tip;
}

VLTipView *VLTipView::initWith2StringsAnd2ImageViewsSecondStringAImageNameSecondImage(
    const QString &string1, const QString &string2, const QString &imageName1, const QString &imageName2)
{
    return initWithCustomView(createViewWith2StringsAnd2ImagesSecondStringAImageNameSecondImage(
        string1, string2, imageName1, imageName2));
}

VLTipView *VLTipView::initWithStringsAndImageViewAImageName(const QString &text, const QString &imageName)
{
    return initWithCustomView(createViewWithStringsAndImageAImageName(text, imageName));
}

VLTipView *VLTipView::initWithBgImageTipImageAndStringsTipImageString(
    const QString &backgroundImageName, const QString &tipImageName, const QString &text)
{
    auto *tip = new VLTipView;
    QString base = backgroundImageName;
    base.remove(QStringLiteral(".9.png"));
    const VLImage background = NinePatchImage::imageWithName(base);
    const QPixmap icon = VLImage::named(tipImageName).pixmap();
    const QFont font = systemFont(16, false);
    const QSize text1 = textSize(text, font, kUnbounded);
    // The 40 points are margins of 20 on each side. A 20 point icon and 100 points of text give a
    // width of 160: the icon starts at 20, the text runs from 40 to 140.
    const QSize size(text1.width() + int(icon.deviceIndependentSize().width()) + 40, 80);

    // Created before the icon and text labels, because later siblings are stacked above earlier
    // ones.
    QLabel *backgroundView = imageLabel(QPixmap(), tip);
    if (!background.isNull()) {
        QPixmap picture(size);
        // A new pixmap's content is undefined, so it is cleared before the nine-patch is drawn
        // over it.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        background.draw(&painter, QRectF(QPointF(), size));
        // Painting must be finished before the pixmap is handed to the label.
        painter.end();
        backgroundView->setPixmap(picture);
    }
    backgroundView->setGeometry(QRect(QPoint(), size));

    QLabel *iconView = imageLabel(icon, tip);
    // Icon and text are both centred in the band from 25 to 55 of the 80 point height; an icon 20
    // high lands at 30.
    iconView->move(20, 25 + (30 - iconView->height()) / 2);
    QLabel *label = textLabel(text, font, kBrown, tip);
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignCenter);
    label->resize(text1);
    label->move(iconView->width() + 20, (30 - text1.height()) / 2 + 25);
    tip->resize(size);
    return tip;
}

// Places icon, text, icon, text in one row by fixed offsets, so a changed gap must also be changed
// in the total width. With icons 20 wide and texts 50 and 60 wide, the parts start at 2, 22, 76
// and 98, and the width is 110 + 40 + 10 = 160, which leaves 2 points at the right.
QWidget *VLTipView::createViewWith2StringsAnd2ImagesSecondStringAImageNameSecondImage(
    const QString &string1, const QString &string2, const QString &imageName1, const QString &imageName2)
{
    auto *content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    const QFont font = systemFont(20, true);
    const QPixmap image1 = VLImage::named(imageName1).pixmap();
    const QPixmap image2 = VLImage::named(imageName2).pixmap();
    QLabel *icon1 = image1.isNull() ? nullptr : imageLabel(image1, content);
    QLabel *icon2 = image2.isNull() ? nullptr : imageLabel(image2, content);
    const int icon1Width = icon1 ? icon1->width() : 0;
    const int icon2Width = icon2 ? icon2->width() : 0;
    const QSize size1 = textSize(string1, font, kUnbounded);
    const QSize size2 = textSize(string2, font, kUnbounded);

    QLabel *label1 = textLabel(string1, font, Qt::white, content);
    label1->setGeometry(QRect(QPoint(icon1Width + 2, 2), size1));
    QLabel *label2 = textLabel(string2, font, Qt::white, content);
    label2->setGeometry(QRect(QPoint(size1.width() + icon1Width + icon2Width + 8, 2), size2));

    int width = size1.width() + size2.width();
    int height = size1.height();
    if (icon1 && icon2) {
        width += icon1Width + icon2Width + 10;
        height = qMax(height, icon1->height());
    }
    if (icon1)
        icon1->move(2, (height - icon1->height()) / 2);
    if (icon2)
        icon2->move(size1.width() + icon1Width + 6, (height - icon2->height()) / 2);
    content->resize(width, height);
    return content;
}

// Puts the icon left of a text that wraps at 700 points and centres both vertically. A 30 by 30
// icon and a text of 200 by 24 give a view of 234 by 34, with the icon at (0, 2) and the text at
// (32, 5).
QWidget *VLTipView::createViewWithStringsAndImageAImageName(const QString &text, const QString &imageName)
{
    auto *content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    const QFont font = systemFont(20, true);
    QLabel *icon = imageLabel(VLImage::named(imageName).pixmap(), content);
    const QSize size = textSize(text, font, 700);
    QLabel *label = textLabel(text, font, kBrown, content);
    const int height = qMax(size.height(), icon->height()) + 4;
    label->setGeometry(QRect(QPoint(icon->width() + 2, (height - size.height()) / 2), size));
    icon->move(0, (height - icon->height()) / 2);
    content->resize(size.width() + icon->width() + 4, height);
    return content;
}

void VLTipView::createTimer(float seconds)
{
    // A second call replaces the running timer, so only the latest one can end the tip. As a child
    // of the tip, the timer is destroyed with it and cannot fire afterwards.
    delete m_timer;
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &VLTipView::handleTimer);
    m_timer->start(int(seconds * 1000));
}

// Starts the fade, then tells the timer delegate, then counts. The type is read after the
// callback, so the delegate must leave the tip alive; the same holds in dissmissPopTipView().
void VLTipView::handleTimer()
{
    update();
    dismissAnimated(true);
    if (m_timerTipdelegate)
        m_timerTipdelegate->popTipTimerViewWasDismissedByUser(this);
    VLPopTipViewDateBase::storeNumber(m_tipViewType);
}

void VLTipView::showPopTipAtPointInView(const QPoint &point, QWidget *view)
{
    if (m_tipViewType != AccountType) {
        showClippedTipAtPointInView(point, view);
        return;
    }
    if (!view)
        return;
    // Makes view the tip's owner and point relative to it. Changing the parent hides a widget, so
    // show() has to come afterwards, and raise() puts the tip above the view's other children.
    setParent(view);
    move(point);
    show();
    raise();
}

// The ending asked for by code: it tells the base class's delegate, not the timer delegate, and
// counts just as a run-out timer does.
void VLTipView::dissmissPopTipView()
{
    dismissAnimated(true);
    if (VLPopTipViewDelegate *tipDelegate = delegate())
        tipDelegate->popTipViewWasDismissedByUser(this);
    VLPopTipViewDateBase::storeNumber(m_tipViewType);
}

void VLTipView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    switch (m_tipViewType) {
    case GestureNewTabType:
    case GestureCloseTabType:
    case GestureNextTabType:
    case GesturePreviousTabType: {
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = backgroundColor();
        // Replaces any alpha the background colour had, so fillAlpha() alone decides how dark the
        // box is. The labels are child widgets painted afterwards and keep their full opacity.
        fill.setAlphaF(float(fillAlpha()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(bubbleFrame()), 8, 8);
        break;
    }
    case AccountType:
    case TextType:
    case PlainType:
        drawPointerBubble(painter);
        break;
    default:
        break;
    }
}
