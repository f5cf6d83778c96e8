/*
 * Builds the consent page, keeps its answer while it is up and stores it on confirmation. The
 * constructor makes the controls, starts the local explanation loading and lastly, given a parent,
 * covers it and joins its overlay stack. The check box's toggled signal carries each change into
 * m_ifStatistics; the button, clicked or triggered by Return, ends in goButtomPress, which saves
 * that value, leaves the stack and schedules deletion. Links in the explanation pass through
 * shouldStartLoadWithRequest, which decides whether the page loads them.
 */
#include "app/MainPage/UIUEViewController.h"

#include "app/Base/VLActivityIndicatorView.h"
#include "app/Base/VLBrowserHost.h"
#include "app/Base/VLOverlayStack.h"
#include "core/Settings/VLPreferences.h"
#include "core/UIUEStatistics/UIUEStatisticsUtils.h"
#include "platform/VLExternalApplication.h"
#include "platform/VLLocalization.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// Keeps the explanation page where it is: "statistics:" links go outside.
class StatisticsPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        return UIUEViewController::shouldStartLoadWithRequest(url);
    }
};

} // namespace

UIUEViewController::UIUEViewController(VLBrowserHost *browser, QWidget *parent)
    : QWidget(parent)
    , m_browser(browser)
{
    setObjectName(QStringLiteral("UIUEViewController"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("UIUEViewController { background: rgb(237, 237, 243); }"));

    m_topView = new QWidget(this);
    m_topView->setAttribute(Qt::WA_StyledBackground);
    m_topView->setStyleSheet(QStringLiteral("background: rgb(61, 122, 205);"));
    m_topLabel = new QLabel(VLLocalizedString(QStringLiteral("statistics_welcome")), m_topView);
    m_topLabel->setStyleSheet(QStringLiteral("color: white; font-size: 24px; font-weight: bold;"));
    m_topLabel->setAlignment(Qt::AlignCenter);

    m_webView = new QWebEngineView(this);
    // Set before the settings and background calls below, which act on the view's current page;
    // the view is also the page's parent and deletes it.
    m_webView->setPage(new StatisticsPage(m_webView));
    m_webView->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    m_webView->page()->setBackgroundColor(QColor(231, 231, 238));
    m_activityView = new VLActivityIndicatorView(this);
    m_activityView->startAnimating();
    connect(
        m_webView, &QWebEngineView::loadFinished, m_activityView, &VLActivityIndicatorView::stopAnimating);

    // A real check box drawn by the style, its words beside it (a click on either toggles it): a
    // ballot-box character would need a font that has it, and shows as a grey square without one.
    m_rightButton = new QCheckBox(VLLocalizedString(QStringLiteral("statistics_agree")), this);
    m_rightButton->setObjectName(QStringLiteral("rightButton"));
    m_rightButton->setChecked(true);
    QFont agreeFont = m_rightButton->font();
    agreeFont.setPixelSize(15);
    m_rightButton->setFont(agreeFont);
    // Connected after the initial tick, which is therefore not reported: m_ifStatistics starts
    // true on its own, and the two starting values must agree.
    connect(m_rightButton, &QCheckBox::toggled, this, [this](bool checked) { m_ifStatistics = checked; });
    m_goButton = new QPushButton(VLLocalizedString(QStringLiteral("statistics_right")), this);
    m_goButton->setObjectName(QStringLiteral("goButton"));
    m_goButton->setStyleSheet(QStringLiteral("QPushButton { background: rgb(61, 122, 205); color: white;"
                                             " border-radius: 5px; padding: 6px 24px; font-size: 16px; }"
                                             "QPushButton:pressed { background: rgb(40, 95, 170); }"
                                             "QPushButton:focus { border: 2px solid rgb(20, 50, 110); }"));
    connect(m_goButton, &QPushButton::clicked, this, &UIUEViewController::goButtomPress);

    const QString page
        = VLLocalization::localizedResourcePath(QStringLiteral("statistics_ipad"), QStringLiteral("html"));
    // A resource path starts with ":/", so the prefix gives the "qrc:/" address the web engine
    // loads.
    if (!page.isEmpty())
        m_webView->load(QUrl(QStringLiteral("qrc") + page));
    if (parent) {
        setGeometry(parent->rect());
        VLOverlayStack::of(parent)->push(this, VLOverlayStack::Shortcuts::All, m_goButton);
    }
}

void UIUEViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    m_topView->setGeometry(0, 0, w, 110);
    m_topLabel->setGeometry(0, 0, w, 110);
    m_webView->setGeometry(40, 130, w - 80, qMax(0, h - 250));
    // Centres the 40 by 40 spinner on the web view: in a 1024 x 768 window that view spans y 130
    // to 648, and the spinner's top is 130 + 259 - 20 = 369.
    m_activityView->setGeometry(w / 2 - 20, 130 + (h - 250) / 2 - 20, 40, 40);
    // As wide as its box and words: the whole of it answers a click.
    m_rightButton->setGeometry(40, h - 100, qBound(0, m_rightButton->sizeHint().width(), w - 80), 36);
    m_goButton->setGeometry(w / 2 - 100, h - 56, 200, 40);
}

void UIUEViewController::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_goButton->click();
        return;
    case Qt::Key_Escape:
        return; // the page asks for an answer: Escape leaves it up
    default:
        QWidget::keyPressEvent(event);
    }
}

// Tab goes round the check box and the button: nothing behind the page is reached.
bool UIUEViewController::focusNextPrevChild(bool)
{
    // With two stops, forward and backward are the same move, so the direction is ignored; focus
    // found anywhere else goes to the check box.
    QWidget *focus = QApplication::focusWidget();
    (focus == m_rightButton ? static_cast<QWidget *>(m_goButton) : m_rightButton)
        ->setFocus(Qt::TabFocusReason);
    return true;
}

void UIUEViewController::rightButtonPress()
{
    // Goes through the check box so that toggled updates m_ifStatistics; setting the field alone
    // would leave the tick showing the old answer.
    m_rightButton->toggle();
}

void UIUEViewController::goButtomPress()
{
    UIUEStatisticsUtils::writeIfFirstUIUE();
    VLPreferences::sharedInstance()->setPreferenceForKey(m_ifStatistics, VLprefKeyStatistics);
    // The keyboard goes to the page where it stands before the account screens may open.
    if (parentWidget())
        VLOverlayStack::of(parentWidget())->pop(this);
    // An earlier yes to the trial prompt is carried out here: its tryPress leaves the account
    // screens unopened while this page is still to answer.
    if (m_browser && m_browser->isTry())
        m_browser->didTapinAvatarImage();
    hide();
    // Deferred because this runs inside the clicked signal of m_goButton, a child that an
    // immediate delete would destroy mid-emission.
    deleteLater();
}

bool UIUEViewController::shouldStartLoadWithRequest(const QUrl &url)
{
    if (url.scheme() != QLatin1String("statistics"))
        return true;
    // "statistics:" is 11 characters, cut from the still encoded form so that decoding happens
    // once: "statistics:https%3A" leaves "https%3A", then "https:".
    const QString rest = QUrl::fromPercentEncoding(url.toString(QUrl::FullyEncoded).mid(11).toUtf8());
    const QUrl target(rest);
    static const QStringList web { QStringLiteral("http"), QStringLiteral("https") };
    if (target.isValid() && VLExternalApplication::canOpenURL(target, web))
        VLExternalApplication::openURL(target, web);
    return false;
}
