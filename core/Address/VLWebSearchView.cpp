/*
 * Shows the find-in-page bar and turns its input into calls on a delegate, which does the
 * searching and the placing of the bar. Return starts a search, the three buttons step through the
 * matches or close the bar, and the clear button removes the highlights. Keyboard and focus
 * changes update the stored keyboard height and then ask the delegate to place the bar again. Each
 * call is skipped while no delegate is set.
 */
#include "core/Address/VLWebSearchView.h"

#include "core/Utils/NinePatchImage.h"
#include "platform/VLAccessibility.h"
#include "platform/VLLocalization.h"

#include <QAction>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

namespace {

constexpr qreal kTabletWidth = 768;

// Scaled positions can be fractional, and widgets need whole pixels.
QRect rounded(const QRectF &rect)
{
    return rect.toRect();
}

// A button whose background turns grey while it is pressed.
QPushButton *makeButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QPushButton:pressed { background: rgb(192, 192, 192); }"));
    return button;
}

} // namespace

// Horizontal places are given for a 768 wide bar and scaled; vertical ones, the field's left
// margin and the separator's thickness are fixed. At width 384 the scale is 0.5, so the rectangle
// at 620 starts at 310 and is 35 wide.
VLWebSearchView::Layout VLWebSearchView::layoutForWidth(qreal width)
{
    const qreal s = width / kTabletWidth;
    return Layout { QRectF(700 * s, 0, 70 * s, 55), QRectF(620 * s, 0, 70 * s, 55),
        QRectF(480 * s, 2, 70 * s, 50), QRectF(5, 5, 460 * s, 45), QRectF(550 * s, 2, 70 * s, 50),
        QRectF(699 * s, 0, 1, 70) };
}

VLWebSearchView::VLWebSearchView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("webSearchView"));
    setGeometry(frame);
    m_doneButton = makeButton(QStringLiteral("\u2715"), QStringLiteral("doneButton"), this);
    m_goAheadButton = makeButton(QStringLiteral("\u25b6"), QStringLiteral("goAheadButton"), this);
    m_goBackButton = makeButton(QStringLiteral("\u25c0"), QStringLiteral("goBackButton"), this);
    m_searchTextField = new QLineEdit(this);
    m_searchTextField->setObjectName(QStringLiteral("searchTextField"));
    QFont font = m_searchTextField->font();
    font.setPixelSize(20);
    m_searchTextField->setFont(font);
    m_searchTextField->setPlaceholderText(VLLocalizedString(QStringLiteral("ctm_search_in_page")));
    VLAccessibility::addClearButton(m_searchTextField);
    // The filter is how this view sees the field's Return key and its loss of focus.
    m_searchTextField->installEventFilter(this);
    m_searchLabel = new QLabel(VLLocalizedString(QStringLiteral("ctm_search_msg")), this);
    m_searchLabel->setAlignment(Qt::AlignCenter);
    QFont labelFont = m_searchLabel->font();
    labelFont.setPixelSize(22);
    m_searchLabel->setFont(labelFont);
    m_searchImgView = new QWidget(this);
    m_searchImgView->setAutoFillBackground(true);
    QPalette separator = m_searchImgView->palette();
    separator.setColor(QPalette::Window, QColor(200, 200, 200));
    m_searchImgView->setPalette(separator);

    connect(m_doneButton, &QPushButton::clicked, this, [this] {
        if (m_delegete)
            m_delegete->searchDone();
    });
    connect(m_goAheadButton, &QPushButton::clicked, this, [this] {
        if (m_delegete)
            m_delegete->searchGoAhead();
    });
    connect(m_goBackButton, &QPushButton::clicked, this, [this] {
        if (m_delegete)
            m_delegete->searchGoBack();
    });
    // The line edit's own clear button.
    if (auto *clear = m_searchTextField->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction")))
        connect(clear, &QAction::triggered, this, &VLWebSearchView::textFieldShouldClear);

    QInputMethod *inputMethod = QGuiApplication::inputMethod();
    // A hidden keyboard is passed on as an empty rectangle, which keyboardChanged treats as
    // closed.
    connect(inputMethod, &QInputMethod::keyboardRectangleChanged, this, [this, inputMethod] {
        keyboardChanged(inputMethod->isVisible() ? inputMethod->keyboardRectangle() : QRectF());
    });
    // A widget that is not shown yet gets its resize event only later, so the children are placed
    // once by hand.
    layoutSubviews();
    m_searchTextField->setFocus(Qt::OtherFocusReason);
}

VLWebSearchView::~VLWebSearchView() = default;

// Returns false, with the focus kept and no search begun, when the field holds only blanks.
// Otherwise the delegate gets the text exactly as typed, spaces included; the stripped copy serves
// the test alone.
bool VLWebSearchView::textFieldShouldReturn()
{
    const QString typed = m_searchTextField->text();
    QString term = typed;
    term.remove(QLatin1Char(' '));
    if (term.trimmed().isEmpty())
        return false;
    if (m_delegete)
        m_delegete->beginSearch(typed);
    // Dropping the focus sends a FocusOut through eventFilter, which resets the keyboard height
    // and has the bar placed again, after the search has begun.
    m_searchTextField->clearFocus();
    return true;
}

// Puts the label back to its initial message, so no result of the previous search stays visible
// beside an empty field.
void VLWebSearchView::textFieldShouldClear()
{
    m_searchLabel->setText(VLLocalizedString(QStringLiteral("ctm_search_msg")));
    if (m_delegete)
        m_delegete->searchRemoveAllHighlights();
    m_searchTextField->clear();
}

void VLWebSearchView::keyboardChanged(const QRectF &keyboardRect)
{
    if (keyboardRect.isEmpty()) {
        // The height is stored before the delegate is called, so it can already be read there. The
        // flag changes only afterwards, so during the call it still has its previous value.
        m_searchSoftKeyboardHeight = 0;
        if (m_delegete)
            m_delegete->changeSearchbarPlace();
        m_searchHideSoftKeyBoard = false;
        return;
    }
    // Without a parent the view itself serves as the reference for the coordinates.
    QWidget *reference = parentWidget() ? parentWidget() : this;
    const QRect local(
        reference->mapFromGlobal(keyboardRect.topLeft().toPoint()), keyboardRect.size().toSize());
    m_searchSoftKeyboardHeight = local.height();
    if (m_delegete)
        m_delegete->changeSearchbarPlace();
}

bool VLWebSearchView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_searchTextField) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                textFieldShouldReturn();
                // The key is consumed even when the text was blank and no search began, so the
                // line edit never handles it.
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            m_searchSoftKeyboardHeight = 0;
            if (m_delegete)
                m_delegete->changeSearchbarPlace();
            // Set after the delegate's call, and cleared again by keyboardChanged when it gets an
            // empty rectangle. The event itself is passed on, since the field still has to process
            // its loss of focus.
            m_searchHideSoftKeyBoard = true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VLWebSearchView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The plain fill stays visible when the background image cannot be loaded.
    painter.fillRect(rect(), QColor(240, 240, 240));
    const VLImage background = NinePatchImage::imageWithName(QStringLiteral("PageSearch_BG"));
    if (!background.isNull())
        background.draw(&painter, rect());
}

void VLWebSearchView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

// Runs from the constructor and on every resize, so it relies on all six children having been
// created.
void VLWebSearchView::layoutSubviews()
{
    const Layout layout = layoutForWidth(width());
    m_doneButton->setGeometry(rounded(layout.doneButton));
    m_goAheadButton->setGeometry(rounded(layout.goAheadButton));
    m_goBackButton->setGeometry(rounded(layout.goBackButton));
    m_searchTextField->setGeometry(rounded(layout.searchTextField));
    m_searchLabel->setGeometry(rounded(layout.searchLabel));
    m_searchImgView->setGeometry(rounded(layout.searchImgView));
}
