#include "app/MainPage/VL4PromptViewController.h"

#include "app/Base/VLBrowserHost.h"
#include "app/Base/VLOverlayStack.h"
#include "app/Base/VLRotationRules.h"
#include "core/UIUEStatistics/UIUEStatisticsUtils.h"
#include "platform/VLInterfaceOrientation.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {

const QString kPromptShow = QStringLiteral("promptShow");

} // namespace

VL4PromptViewController::VL4PromptViewController(VLBrowserHost *browser, QWidget *parent)
    : QWidget(parent)
    , m_browser(browser)
{
    setObjectName(QStringLiteral("VL4PromptViewController"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("VL4PromptViewController { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                       " stop:0 rgb(52, 110, 190), stop:1 rgb(24, 60, 120)); }"
                       "QPushButton { border-radius: 6px; font-size: 16px; font-weight: bold; }"
                       "QPushButton:focus { border: 2px solid rgb(255, 214, 90); }"));
    m_backImage = new QLabel(VLLocalizedString(QStringLiteral("prompt_message")), this);
    m_backImage->setObjectName(QStringLiteral("backImage"));
    m_backImage->setAlignment(Qt::AlignCenter);
    m_backImage->setWordWrap(true);
    m_backImage->setStyleSheet(QStringLiteral("color: white; font-size: 28px;"));
    m_b1 = new QPushButton(VLLocalizedString(QStringLiteral("prompt_try")), this);
    m_b1->setObjectName(QStringLiteral("b1"));
    m_b1->setStyleSheet(QStringLiteral("background: white; color: rgb(40, 90, 170);"));
    m_b2 = new QPushButton(VLLocalizedString(QStringLiteral("prompt_no")), this);
    m_b2->setObjectName(QStringLiteral("b2"));
    m_b2->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 60); color: white;"));
    m_b1->setDefault(true);
    setFocusPolicy(Qt::StrongFocus);
    connect(m_b1, &QPushButton::clicked, this, &VL4PromptViewController::tryPress);
    connect(m_b2, &QPushButton::clicked, this, &VL4PromptViewController::noPress);
    VLNotificationCenter::defaultCenter().addObserver(
        this, VLAutorotateNotification, [this](const VLNotification &notification) {
            layoutToOrientation(notification.userInfo.value(VLOrientationKey).toInt());
        });
    if (parent) {
        setGeometry(parent->rect());
        layoutToOrientation(VLInterfaceOrientationForSize(parent->size()));
        // The keys answer the prompt while it is up, and no key reaches what lies behind it.
        VLOverlayStack::of(parent)->push(this, VLOverlayStack::Shortcuts::All);
    }
}

VL4PromptViewController::~VL4PromptViewController()
{
    VLNotificationCenter::defaultCenter().removeObserver(this);
}

bool VL4PromptViewController::ifShowPrompt()
{
    return !VLUserDefaults::standardUserDefaults().objectForKey(kPromptShow).isValid();
}

void VL4PromptViewController::writeShowPrompt()
{
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    defaults.setObjectForKey(true, kPromptShow);
    defaults.synchronize();
}

// The artwork places the pair for a 1024 x 768 screen (768 x 1024 upright): a little right of the
// middle and a fixed distance above the bottom. A window of another width has no artwork to match,
// and the pair is centred in it, the same distance above the bottom. No button ever lies outside
// the window: a prompt that cannot be answered cannot be left.
void VL4PromptViewController::layoutToOrientation(int orientation)
{
    const bool portrait = orientation == 1 || orientation == 2;
    const QSize button(150, 39);
    const int gap = 22;
    const int pairWidth = 2 * button.width() + gap;
    const int designWidth = portrait ? 768 : 1024;
    const int designX = portrait ? 228 : 368;
    const int aboveBottom = portrait ? 101 : 35;
    const int x = width() == designWidth ? designX : qMax(0, (width() - pairWidth) / 2);
    const int y = qBound(0, height() - aboveBottom - button.height(), qMax(0, height() - button.height()));
    m_b1->setGeometry(QRect(QPoint(x, y), button));
    m_b2->setGeometry(QRect(QPoint(x + button.width() + gap, y), button));
}

void VL4PromptViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_backImage->setGeometry(40, height() / 4, width() - 80, height() / 3);
    layoutToOrientation(VLInterfaceOrientationForSize(size()));
}

void VL4PromptViewController::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        m_b2->click(); // "not now"
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The button Tab went to, else the default answer.
        (m_b2->hasFocus() ? m_b2 : m_b1)->click();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// Tab goes between the two answers: nothing behind the prompt is reached.
bool VL4PromptViewController::focusNextPrevChild(bool next)
{
    QWidget *to = next ? m_b1 : m_b2;
    if (m_b1->hasFocus())
        to = m_b2;
    else if (m_b2->hasFocus())
        to = m_b1;
    to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void VL4PromptViewController::tryPress()
{
    if (m_browser)
        m_browser->setIsTry(true);
    writeShowPrompt();
    // With the consent page still to answer, its confirmation opens the account screens.
    if (!UIUEStatisticsUtils::ifShowUIUE() && m_browser)
        m_browser->didTapinAvatarImage();
    leave();
}

void VL4PromptViewController::noPress()
{
    writeShowPrompt();
    if (m_browser)
        m_browser->setIsTry(false);
    leave();
}

void VL4PromptViewController::leave()
{
    // The keyboard goes to the consent page below, when it is still to answer, else to the page.
    if (parentWidget())
        VLOverlayStack::of(parentWidget())->pop(this);
    hide();
    deleteLater();
}
