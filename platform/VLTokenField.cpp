/*
 * Turns typed text into a row of bubble widgets followed by a line edit. Separator characters,
 * Return and the loss of focus all lead to tokenizeParts(), which adds tokens with the delegate's
 * consent and hands refused titles back for the edit. Adding or removing a token and resizing run
 * relayout(), which places the children and fixes the field's height by the number of rows. An
 * event filter on the edit drives the editing state and the removal by Backspace.
 */
#include "platform/VLTokenField.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QToolButton>

namespace {
namespace tokenfield {

constexpr int kMargin = 6;
constexpr int kRowHeight = 34;
constexpr int kTokenHeight = 26;
constexpr int kTokenPadding = 11;
constexpr int kSpacing = 5;
constexpr int kButtonSize = 30;
constexpr int kEditMinimumWidth = 90;

// The add-contact mark: a "+" in a ring, in the tint.
QIcon contactAddIcon(const QColor &tint)
{
    const qreal ratio = 2.0;
    // The pixmap has 44 x 44 device pixels, but with the ratio set the painter works in 22 x 22
    // units, so the centre is at (11, 11).
    QPixmap pixmap(QSize(22, 22) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(tint, 1.6));
    painter.drawEllipse(QRectF(1.5, 1.5, 19, 19));
    painter.setPen(QPen(tint, 2.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(11, 6.5), QPointF(11, 15.5));
    painter.drawLine(QPointF(6.5, 11), QPointF(15.5, 11));
    return QIcon(pixmap);
}

} // namespace tokenfield
} // namespace

VLToken::VLToken(const QString &title, const QVariant &representedObject, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_representedObject(representedObject)
    , m_tint(0x21, 0x6B, 0xD6)
{
    setToolTip(title);
}

void VLToken::setTintColor(const QColor &color)
{
    m_tint = color;
    update();
}

QSize VLToken::sizeHint() const
{
    // A little slack: the advance is rounded, and a title one pixel short would be elided.
    return { fontMetrics().horizontalAdvance(m_title) + 2 * tokenfield::kTokenPadding + 4,
        tokenfield::kTokenHeight };
}

void VLToken::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset keeps the 1-pixel outline wholly inside the widget.
    const QRectF bubble = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(bubble, bubble.height() / 2, bubble.height() / 2);
    QColor fill = m_tint;
    fill.setAlpha(40);
    painter.fillPath(path, fill);
    painter.setPen(QPen(m_tint, 1));
    painter.drawPath(path);
    painter.setPen(m_tint.darker(130));
    const QRect text = rect().adjusted(tokenfield::kTokenPadding, 0, -tokenfield::kTokenPadding, 0);
    painter.drawText(text, Qt::AlignCenter, fontMetrics().elidedText(m_title, Qt::ElideMiddle, text.width()));
}

VLTokenField::VLTokenField(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->installEventFilter(this);
    setFocusProxy(m_edit);
    // textEdited is emitted for the user's changes but not for setText(), so the slot can rewrite
    // the edit without calling itself.
    connect(m_edit, &QLineEdit::textEdited, this, &VLTokenField::textEdited);
    connect(m_edit, &QLineEdit::returnPressed, this, &VLTokenField::tokenizeText);

    m_contactButton = new QToolButton(this);
    m_contactButton->setObjectName(QStringLiteral("contactAddButton"));
    m_contactButton->setFocusPolicy(Qt::NoFocus);
    m_contactButton->setAutoRaise(true);
    m_contactButton->setIcon(tokenfield::contactAddIcon(m_tokenTint));
    m_contactButton->setIconSize(QSize(22, 22));
    m_contactButton->hide();
    connect(m_contactButton, &QToolButton::clicked, this, &VLTokenField::contactButtonClicked);
    relayout();
}

VLTokenField::~VLTokenField()
{
    m_edit->removeEventFilter(this); // the edit outlives this part of the field
}

QStringList VLTokenField::tokenTitles() const
{
    QStringList titles;
    for (const VLToken *token : m_tokens)
        titles << token->title();
    return titles;
}

VLToken *VLTokenField::addTokenWithTitle(const QString &title, const QVariant &representedObject)
{
    auto *token = new VLToken(title, representedObject, this);
    token->setTintColor(m_tokenTint);
    // The delegate is asked before the token joins the list, so a refusal needs no more than a
    // delete. A delegate that refuses must not keep the pointer.
    if (m_delegate && !m_delegate->tokenFieldWillAddToken(this, token)) {
        delete token;
        return nullptr;
    }
    m_tokens.append(token);
    // A child created after its parent was shown stays hidden until shown. The layout then runs
    // before the delegate hears of the token, so it sees the final geometry.
    token->show();
    relayout();
    if (m_delegate)
        m_delegate->tokenFieldDidAddToken(this, token);
    return token;
}

bool VLTokenField::removeToken(VLToken *token)
{
    // The pointer is only compared here, so null or another field's token is turned away without
    // being dereferenced.
    if (!m_tokens.contains(token))
        return false;
    if (m_delegate && !m_delegate->tokenFieldWillRemoveToken(this, token))
        return false;
    // Leaves the list before it is deleted, as relayout() walks the list. After a true result the
    // caller's pointer is dangling.
    m_tokens.removeOne(token);
    delete token;
    relayout();
    return true;
}

void VLTokenField::tokenizeText()
{
    if (m_tokenizing) // what a delegate does while answering (a focus change) must not tokenize again
        return;
    // Unlike textEdited(), this also tokenizes the text after the last separator, because the
    // entry is complete.
    const QString rest = tokenizeParts(m_edit->text().split(QRegularExpression(
        QLatin1Char('[') + QRegularExpression::escape(m_tokenizingCharacters) + QLatin1Char(']'))));
    // setText() moves the cursor and clears the undo history, so it is skipped when nothing
    // changed.
    if (rest != m_edit->text())
        m_edit->setText(rest);
}

void VLTokenField::endEditing()
{
    tokenizeText();
    if (m_edit->hasFocus())
        m_edit->clearFocus();
    // When the edit had the focus, clearFocus() has already ended the editing through the event
    // filter and this does nothing; it matters when the focus was elsewhere.
    setEditing(false);
}

bool VLTokenField::isEditing() const
{
    return m_editing;
}

void VLTokenField::textEdited(const QString &text)
{
    // Only text closed by a separator becomes a token; the remainder stays in the edit. With ","
    // as a separator, "ann,bo" gives the part "ann" and leaves "bo", or "ann bo" if the delegate
    // refuses "ann".
    QStringList parts;
    QString current;
    for (const QChar c : text) {
        if (m_tokenizingCharacters.contains(c)) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (parts.isEmpty() || m_tokenizing)
        return;
    const QString refused = tokenizeParts(parts);
    m_edit->setText(
        refused.isEmpty() || current.isEmpty() ? refused + current : refused + QLatin1Char(' ') + current);
}

QString VLTokenField::tokenizeParts(const QStringList &parts)
{
    // Set around the delegate calls, since these may move the focus and so re-enter tokenizeText()
    // while the parts are still being worked through.
    m_tokenizing = true;
    QStringList refused;
    for (const QString &part : parts) {
        const QString title = part.trimmed();
        if (!title.isEmpty() && !addTokenWithTitle(title))
            refused << title;
    }
    m_tokenizing = false;
    return refused.join(QLatin1Char(' '));
}

void VLTokenField::setEditing(bool editing)
{
    // Several paths may report the same state; this test makes each signal mark a real change.
    if (editing == m_editing)
        return;
    m_editing = editing;
    m_contactButton->setVisible(editing);
    if (editing)
        emit editingDidBegin();
    else
        emit editingDidEnd();
}

bool VLTokenField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        switch (event->type()) {
        case QEvent::FocusIn:
            setEditing(true);
            break;
        case QEvent::FocusOut: {
            // Only the focus moving on inside the window ends the editing: not a popup (the edit's
            // own menu) nor another window (a dialog, another program) taking the focus.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
                // Tokenizing comes first, so that listeners to editingDidEnd find the last entry
                // already made into a token.
                tokenizeText();
                setEditing(false);
            }
            break;
        }
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Backspace && m_edit->text().isEmpty() && !m_tokens.isEmpty()) {
                removeToken(m_tokens.last());
                // The key is consumed even when the delegate refuses the removal.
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

void VLTokenField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // relayout() may change the height and so cause another resize, which ends once the height
    // matches the stored one.
    relayout();
}

void VLTokenField::mousePressEvent(QMouseEvent *event)
{
    m_edit->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

QSize VLTokenField::sizeHint() const
{
    return { 320, m_height };
}

QSize VLTokenField::minimumSizeHint() const
{
    return { 2 * tokenfield::kMargin + tokenfield::kEditMinimumWidth + tokenfield::kButtonSize
            + tokenfield::kSpacing,
        m_height };
}

// Places the tokens and the edit in rows within width (when apply); the height they take.
int VLTokenField::layoutRows(int width, bool apply)
{
    using namespace tokenfield;
    // The contact button sits at the right end of the first row whether shown or not, so that
    // showing it never moves the tokens.
    const int right = width - kMargin - kButtonSize - kSpacing;
    // At a width of 320 the right limit is 320 - 6 - 30 - 5 = 279, which leaves 273 for tokens and
    // the edit.
    const int left = kMargin;
    int x = left;
    int row = 0;
    for (VLToken *token : std::as_const(m_tokens)) {
        const int tokenWidth = qMin(token->sizeHint().width(), right - left);
        // The first token of a row never wraps, so one capped to the full width doesn't leave an
        // empty row above it.
        if (x > left && x + tokenWidth > right) {
            ++row;
            x = left;
        }
        if (apply)
            token->setGeometry(
                x, kMargin + row * kRowHeight + (kRowHeight - kTokenHeight) / 2, tokenWidth, kTokenHeight);
        x += tokenWidth + kSpacing;
    }
    // The edit moves down when under 90 pixels remain. At width 320, two tokens of 100 put x at
    // 216 and leave 63, so it takes a second row and the height is 12 + 2 * 34 = 80.
    if (x > left && right - x < kEditMinimumWidth) {
        ++row;
        x = left;
    }
    if (apply) {
        const int editHeight = m_edit->sizeHint().height();
        m_edit->setGeometry(
            x, kMargin + row * kRowHeight + (kRowHeight - editHeight) / 2, qMax(right - x, 0), editHeight);
        m_contactButton->setGeometry(width - kMargin - kButtonSize, kMargin + (kRowHeight - kButtonSize) / 2,
            kButtonSize, kButtonSize);
    }
    return 2 * kMargin + (row + 1) * kRowHeight;
}

void VLTokenField::relayout()
{
    const int height = layoutRows(width(), true);
    if (height == m_height)
        return;
    // Stored before setFixedHeight(), which can re-enter through resizeEvent(): the nested call
    // then finds the height unchanged and stops.
    m_height = height;
    setFixedHeight(height);
    updateGeometry();
    emit frameDidChange();
}
