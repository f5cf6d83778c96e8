#include "app/MainPage/VL4PromptViewController.h"

#include "app/Base/VLBrowserHost.h"
#include "app/Base/VLRotationRules.h"
#include "core/UIUEStatistics/UIUEStatisticsUtils.h"
#include "platform/VLInterfaceOrientation.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"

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
                       "QPushButton { border-radius: 6px; font-size: 16px; font-weight: bold; }"));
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
    connect(m_b1, &QPushButton::clicked, this, &VL4PromptViewController::tryPress);
    connect(m_b2, &QPushButton::clicked, this, &VL4PromptViewController::noPress);
    VLNotificationCenter::defaultCenter().addObserver(
        this, VLAutorotateNotification, [this](const VLNotification &notification) {
            layoutToOrientation(notification.userInfo.value(VLOrientationKey).toInt());
        });
    if (parent) {
        setGeometry(parent->rect());
        layoutToOrientation(VLInterfaceOrientationForSize(parent->size()));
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

void VL4PromptViewController::layoutToOrientation(int orientation)
{
    const bool portrait = orientation == 1 || orientation == 2;
    m_b1->setGeometry(portrait ? 228 : 368, portrait ? 884 : 694, 150, 39);
    m_b2->setGeometry(portrait ? 400 : 540, portrait ? 884 : 694, 150, 39);
}

void VL4PromptViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_backImage->setGeometry(40, height() / 4, width() - 80, height() / 3);
}

void VL4PromptViewController::tryPress()
{
    if (m_browser)
        m_browser->setIsTry(true);
    writeShowPrompt();
    // With the consent page still to answer, its confirmation opens the account screens.
    if (!UIUEStatisticsUtils::ifShowUIUE() && m_browser)
        m_browser->didTapinAvatarImage();
    hide();
    deleteLater();
}

void VL4PromptViewController::noPress()
{
    writeShowPrompt();
    if (m_browser)
        m_browser->setIsTry(false);
    hide();
    deleteLater();
}
