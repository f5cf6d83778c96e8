/*
 * Finds text on the page shown, in two stages. While the user types, findAsTyped() sends the
 * trimmed term to the page, and setCounterText() shows the count. Return then replaces this with a
 * bottom bar on the page view, which can later refill a row through the row provider. m_searchText
 * holds the text as typed and is what the step buttons search for. The page is fetched through
 * target() for each action, so a change of page needs no update here.
 */
#include "core/Address/VLSearchTextFieldView.h"

#include "core/Address/VLAutoCompleteTextField.h"
#include "core/Address/VLBarBackground.h"
#include "core/Address/VLPageSearchTarget.h"
#include "core/Address/VLSearchTextFieldBottomView.h"
#include "platform/VLAccessibility.h"
#include "platform/VLLocalization.h"
#include "platform/VLStringFormat.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

QString VLSearchTextFieldView::searchTerm(const QString &typed)
{
    return typed.trimmed();
}

QLabel *VLSearchTextFieldView::makeCounterLabel(QWidget *parent)
{
    auto *label = new QLabel(noMatchText(), parent);
    label->setObjectName(QStringLiteral("findCounter"));
    QPalette grey = label->palette();
    grey.setColor(QPalette::WindowText, Qt::gray);
    label->setPalette(grey);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QPushButton *VLSearchTextFieldView::makeStepButton(bool forward, QWidget *parent)
{
    auto *button = new QPushButton(forward ? QStringLiteral("\u25bc") : QStringLiteral("\u25b2"), parent);
    button->setObjectName(forward ? QStringLiteral("findDownButton") : QStringLiteral("findUpButton"));
    button->setToolTip(VLLocalizedString(
        forward ? QStringLiteral("find_in_page_next") : QStringLiteral("find_in_page_previous")));
    button->setAccessibleName(button->toolTip());
    return button;
}

// The width is the larger of 83 and the words, capped at the room, which also keeps the two limits
// for the end in order. With a room from 0 to 112 and right at 86, words 60 wide give a counter
// from 3 to 86. Words 100 wide would start before the room, so the end moves to 100 and x is 0.
// Words 130 wide get the whole 112.
int VLSearchTextFieldView::placeCounter(QLabel *counter, const QRect &room, int right)
{
    // The tablet's counter is 83 wide; a wider count takes the room it needs.
    constexpr int kNarrowest = 83;
    const int words = counter->fontMetrics().horizontalAdvance(counter->text()) + 2 * counter->margin() + 4;
    const int width = qMin(qMax(kNarrowest, words), room.width());
    const int end = qBound(room.left() + width, right, room.left() + room.width());
    counter->setGeometry(end - width, room.top(), width, room.height());
    return end - width;
}

QString VLSearchTextFieldView::noMatchText()
{
    return VLStringWithFormat(
        QStringLiteral("0/0%@"), { VLLocalizedString(QStringLiteral("menucontroller_page_search_result")) });
}

VLSearchTextFieldView::VLSearchTextFieldView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("findRow"));
    resize(768, 56);
    setFixedHeight(56);

    m_upButton = makeStepButton(false, this);
    m_downButton = makeStepButton(true, this);
    for (QPushButton *button : { m_upButton, m_downButton }) {
        button->setFocusPolicy(Qt::NoFocus);
        // There is nothing to step through until a term is typed.
        button->setEnabled(false);
    }
    m_findField = new QLineEdit(this);
    m_findField->setObjectName(QStringLiteral("findField"));
    m_findField->setPlaceholderText(VLLocalizedString(QStringLiteral("menucontroller_menuitem_search_page")));
    m_findField->setAccessibleName(m_findField->placeholderText());
    // Focus changes and Return in the field are handled in eventFilter() below.
    m_findField->installEventFilter(this);
    m_textLabel = makeCounterLabel(this);

    // Finding follows the typing: the page counts and marks the matches of what is typed so far.
    connect(m_findField, &QLineEdit::textEdited, this, &VLSearchTextFieldView::findAsTyped);
    // Stepping uses the stored text, not the field's. Code that fills the field with setText() has
    // to call setSearchText() too, or the buttons step through an older term.
    connect(m_upButton, &QPushButton::clicked, this, [this] {
        if (VLPageSearchTarget *page = target())
            page->searchGoBack(searchTerm(m_searchText));
    });
    connect(m_downButton, &QPushButton::clicked, this, [this] {
        if (VLPageSearchTarget *page = target())
            page->searchGoAhead(searchTerm(m_searchText));
    });
}

void VLSearchTextFieldView::findAsTyped(const QString &typed)
{
    VLPageSearchTarget *page = target();
    // Without a page nothing changes: the stored text, the buttons and the counter stay as they
    // were.
    if (!page)
        return;
    // The text is kept untrimmed and trimmed at each use: " two words " is stored with its outer
    // blanks, and the page is given "two words".
    m_searchText = typed;
    const QString term = searchTerm(typed);
    m_upButton->setEnabled(!term.isEmpty());
    m_downButton->setEnabled(!term.isEmpty());
    if (term.isEmpty())
        setCounterText(noMatchText());
    // An empty term is passed on as well, after the counter has gone back to no match.
    page->beginSearch(term);
}

// setText() does not emit textEdited, so the search is started by hand here, and it runs just once
// for each edit.
void VLSearchTextFieldView::followSearchBox(const QString &typed)
{
    m_findField->setText(typed);
    findAsTyped(typed);
}

VLPageSearchTarget *VLSearchTextFieldView::target() const
{
    return m_target ? m_target() : nullptr;
}

// clear() does not emit textEdited either, so the page is not told of a reset.
void VLSearchTextFieldView::reset()
{
    m_findField->clear();
    m_searchText.clear();
    setCounterText(noMatchText());
    m_upButton->setEnabled(false);
    m_downButton->setEnabled(false);
}

void VLSearchTextFieldView::setCounterText(const QString &text)
{
    m_textLabel->setText(text);
    layoutRow();
}

// Both checks come before the old bar is deleted, so a refused Return leaves an open bar in place.
bool VLSearchTextFieldView::textFieldShouldReturn()
{
    const QString typed = m_findField->text();
    const QString term = searchTerm(typed);
    if (term.isEmpty())
        return false;
    VLPageSearchTarget *page = target();
    if (!page || !page->pageView())
        return false;
    // At most one bar made by this row exists at a time. The pointer is a QPointer: it is null
    // once a bar has deleted itself, and deleting null does nothing.
    delete m_bottomView;
    // The page view is the bar's parent, so the bar is destroyed along with it. The bar gets the
    // text as typed and trims it itself when stepping.
    m_bottomView = new VLSearchTextFieldBottomView(typed, m_target, page->pageView());
    m_bottomView->setTextFieldSearch(m_textField, m_rowProvider);
    m_bottomView->show();
    m_bottomView->raise();
    // Leaving the find field removes the earlier highlights before the new search starts.
    m_findField->clearFocus();
    page->beginSearch(term);
    return true;
}

bool VLSearchTextFieldView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_findField) {
        switch (event->type()) {
        case QEvent::FocusIn:
            emit findFieldWillEdit();
            if (m_textField)
                m_textField->dismissPopover();
            break;
        // This runs however the focus leaves the field, including through clearFocus() in
        // textFieldShouldReturn(), where beginSearch() must therefore come afterwards.
        case QEvent::FocusOut:
            if (VLPageSearchTarget *page = target())
                page->dismissWebSearchView();
            break;
        case QEvent::KeyPress: {
            const auto *press = static_cast<QKeyEvent *>(event);
            const int key = press->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Shift+Return steps back through the matches already found; Return opens the
                // find bar over the page.
                VLPageSearchTarget *page = target();
                const QString term = searchTerm(m_findField->text());
                // Shift+Return without a page or a term falls through to textFieldShouldReturn(),
                // which refuses it.
                if ((press->modifiers() & Qt::ShiftModifier) && page && !term.isEmpty())
                    page->searchGoBack(term);
                else
                    textFieldShouldReturn();
                // Return is consumed even when it was refused, so the line edit never handles it.
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VLSearchTextFieldView::paintEvent(QPaintEvent *)
{
    VLBarBackground::paint(this);
}

void VLSearchTextFieldView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The clear button's icon comes from the desktop's icon theme, whose first lookup reads the
    // theme's folders. The row is hidden while the browser starts, so the button comes with its
    // first showing.
    if (!m_findField->isClearButtonEnabled())
        VLAccessibility::addClearButton(m_findField);
}

void VLSearchTextFieldView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutRow();
}

// The buttons keep the left end; the find box and the counter keep their distance from the right
// end. A count wider than the tablet's counter takes its room from the find box.
void VLSearchTextFieldView::layoutRow()
{
    // The offsets are those of a row 768 wide, shifted by the difference. At 768 the field starts
    // at 395 and an 83 wide counter spans 662 to 745, which leaves the field its full 267. A
    // counter 100 wide starts at 645 and the field shrinks to 250.
    const int right = width() - 768;
    const int fieldLeft = 395 + right;
    constexpr int kFieldNarrowest = 120;
    m_upButton->setGeometry(5, 10, 66, 37);
    m_downButton->setGeometry(72, 10, 66, 37);
    // The counter's room starts 120 past the field's left edge, so the field is never narrower
    // than that.
    const int counterLeft = placeCounter(m_textLabel,
        QRect(fieldLeft + kFieldNarrowest, 18, qMax(0, width() - 5 - fieldLeft - kFieldNarrowest), 20),
        745 + right);
    m_findField->setGeometry(fieldLeft, 10, qMin(267, counterLeft - fieldLeft), 36);
}
