/*
 * Steps through the matches of one fixed term from a bar laid over the page view. The page is
 * asked for through the target provider at each press, never kept, so a press does nothing when
 * there is no page. The bar ends in one of two ways: dismiss() clears the search on the page,
 * while search() hands term and counter to a find row. Both hide the bar and delete it, so a bar
 * is used once.
 */
#include "core/Address/VLSearchTextFieldBottomView.h"

#include "core/Address/VLAutoCompleteTextField.h"
#include "core/Address/VLBarBackground.h"
#include "core/Address/VLPageSearchTarget.h"
#include "core/Address/VLSearchTextFieldView.h"
#include "platform/VLLocalization.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

VLSearchTextFieldBottomView::VLSearchTextFieldBottomView(
    const QString &term, TargetProvider target, QWidget *pageView)
    : QWidget(pageView)
    , m_sText(term)
    , m_target(std::move(target))
{
    setObjectName(QStringLiteral("findBottomBar"));
    m_upButton = VLSearchTextFieldView::makeStepButton(false, this);
    m_downButton = VLSearchTextFieldView::makeStepButton(true, this);
    m_closeButton = new QPushButton(VLLocalizedString(QStringLiteral("done")), this);
    m_closeButton->setObjectName(QStringLiteral("findDoneButton"));
    m_termButton = new QPushButton(term, this);
    m_termButton->setObjectName(QStringLiteral("findTermButton"));
    m_termButton->setFlat(true);
    m_termButton->setStyleSheet(QStringLiteral("text-align: left; padding-left: 5px; color: black;"));
    // A click on the bar leaves the keyboard focus where it was.
    for (QPushButton *button : { m_upButton, m_downButton, m_closeButton, m_termButton })
        button->setFocusPolicy(Qt::NoFocus);
    m_textLabel = VLSearchTextFieldView::makeCounterLabel(this);

    connect(m_upButton, &QPushButton::clicked, this, [this] {
        if (VLPageSearchTarget *page = m_target ? m_target() : nullptr)
            page->searchGoBack(VLSearchTextFieldView::searchTerm(m_sText));
    });
    connect(m_downButton, &QPushButton::clicked, this, [this] {
        if (VLPageSearchTarget *page = m_target ? m_target() : nullptr)
            page->searchGoAhead(VLSearchTextFieldView::searchTerm(m_sText));
    });
    connect(m_closeButton, &QPushButton::clicked, this, &VLSearchTextFieldBottomView::dismiss);
    connect(m_termButton, &QPushButton::clicked, this, &VLSearchTextFieldBottomView::search);

    // No layout manages the bar, so it watches the page view for changes of size; the call below
    // places it for the present size.
    if (pageView)
        pageView->installEventFilter(this);
    followPageView();
}

void VLSearchTextFieldBottomView::setTextFieldSearch(
    VLAutoCompleteTextField *searchBox, ReturnToSearchBox returnToSearchBox)
{
    m_textFieldSearch = searchBox;
    m_returnToSearchBox = std::move(returnToSearchBox);
}

void VLSearchTextFieldBottomView::setCounterText(const QString &text)
{
    m_textLabel->setText(text);
    // The counter's width depends on its words, so a new text needs a new layout.
    layoutBar();
}

void VLSearchTextFieldBottomView::dismiss()
{
    if (VLPageSearchTarget *page = m_target ? m_target() : nullptr)
        page->dismissWebSearchView();
    hide();
    // This runs inside the clicked signal of a child button. Deleting the bar at once would
    // destroy the button while it is still emitting, so deletion waits for the event loop.
    deleteLater();
}

// The search box takes the focus first and only then is the row asked for. The provider may give
// no row; the bar goes away all the same.
void VLSearchTextFieldBottomView::search()
{
    VLSearchTextFieldView *row = nullptr;
    if (m_textFieldSearch)
        m_textFieldSearch->setFocus(Qt::OtherFocusReason);
    if (m_returnToSearchBox)
        row = m_returnToSearchBox();
    if (row) {
        const QString counter = m_textLabel->text();
        row->setCounterText(counter);
        // setText() on a line edit does not emit textEdited, so the row's own search does not run.
        // The term its step buttons use must therefore be stored separately.
        row->setSearchText(m_sText);
        row->findField()->setFocus(Qt::OtherFocusReason);
        row->findField()->setText(m_sText);
        // The counter's words decide whether there is anything to step through: the no-match text
        // turns both buttons off, any other count turns them on.
        const bool matches = counter != VLSearchTextFieldView::noMatchText();
        row->upButton()->setEnabled(matches);
        row->downButton()->setEnabled(matches);
    }
    hide();
    deleteLater();
}

bool VLSearchTextFieldBottomView::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed; the page view still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        followPageView();
    return QWidget::eventFilter(watched, event);
}

void VLSearchTextFieldBottomView::followPageView()
{
    // Along the bottom of the page, across its width: the tablet's two fixed frames (768 wide at
    // y 865, 1024 at y 609) are this for its two screens.
    if (QWidget *page = parentWidget())
        setGeometry(0, page->height() - barHeight, page->width(), barHeight);
}

void VLSearchTextFieldBottomView::paintEvent(QPaintEvent *)
{
    VLBarBackground::paint(this);
}

void VLSearchTextFieldBottomView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutBar();
}

// The counter ends where the tablet's does, or takes the room up to Done that a wider count needs.
void VLSearchTextFieldBottomView::layoutBar()
{
    const int w = width();
    m_upButton->setGeometry(5, 10, 66, 37);
    m_downButton->setGeometry(72, 10, 66, 37);
    m_closeButton->setGeometry(w - 69, 12, 62, 34);
    m_termButton->setGeometry(w - 369, 13, 180, 34);
    // On a page 768 wide the counter's room runs from 583 to 695, just short of Done at 699. A
    // counter 83 wide ends at 669; one 100 wide fills 583 to 683.
    VLSearchTextFieldView::placeCounter(m_textLabel, QRect(w - 185, 18, 112, 20), w - 99);
}
