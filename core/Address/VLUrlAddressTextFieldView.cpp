/*
 * Builds the row of five keys and types their text into the address field. A click goes through
 * insertKeyText, which first commits any composition, then inserts the key's text and announces
 * the edit. The input method's locale signal leads to changeMode, which relabels the fourth key.
 * The field is only watched, so the row stays usable after the field is gone.
 */
#include "core/Address/VLUrlAddressTextFieldView.h"

#include "core/Address/VLAutoCompleteTextField.h"
#include "core/Address/VLBarBackground.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QPushButton>

namespace {
constexpr QChar kSyllableSeparator(0x2006);
const QString kSlash = QStringLiteral("/");
const QString kCn = QStringLiteral(".cn");
} // namespace

VLUrlAddressTextFieldView::VLUrlAddressTextFieldView(VLAutoCompleteTextField *textField, QWidget *parent)
    : QWidget(parent)
    , m_textField(textField)
{
    setObjectName(QStringLiteral("quickKeys"));
    resize(768, 55);
    setFixedHeight(55);
    const struct {
        int x;
        const char *title;
    } keys[] = { { 238, ":" }, { 298, "." }, { 358, "www." }, { 418, "/" }, { 478, ".com" } };
    for (const auto &key : keys) {
        auto *button = new QPushButton(QString::fromUtf8(key.title), this);
        // Without focus on the keys, a click leaves the cursor and the focus in the field.
        button->setFocusPolicy(Qt::NoFocus);
        button->setGeometry(key.x, 13, 53, 30);
        // The label is read at the click, so the fourth key inserts whatever it shows then.
        connect(button, &QPushButton::clicked, this, [this, button] { insertKeyText(button->text()); });
        m_keys.append(button);
    }
    m_button4 = m_keys.at(3);
    QInputMethod *inputMethod = QGuiApplication::inputMethod();
    connect(inputMethod, &QInputMethod::localeChanged, this,
        [this, inputMethod] { changeMode(inputMethod->locale()); });
    // The signal reports later changes only, so the first label is set here, once m_button4 is
    // known.
    changeMode(inputMethod->locale());
}

void VLUrlAddressTextFieldView::unmarkTextVl()
{
    if (!m_textField || m_textField->markedText().isEmpty())
        return;
    QString text = m_textField->markedText();
    text.remove(kSyllableSeparator);
    m_textField->commitMarkedText(text);
}

void VLUrlAddressTextFieldView::changeMode(const QLocale &inputLocale)
{
    unmarkTextVl();
    m_button4->setText(inputLocale.language() == QLocale::Chinese ? kCn : kSlash);
}

void VLUrlAddressTextFieldView::insertKeyText(const QString &text)
{
    // Committing first keeps the key's text behind the composed letters.
    unmarkTextVl();
    if (!m_textField)
        return;
    m_textField->insert(text);
    // Inserted as typed: the suggestions follow.
    emit m_textField->textEdited(m_textField->text());
}

void VLUrlAddressTextFieldView::paintEvent(QPaintEvent *)
{
    VLBarBackground::paint(this);
}

void VLUrlAddressTextFieldView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The keys keep their places on the tablet's 768-point row and spread with wider rows.
    const qreal scale = width() / 768.0;
    // These repeat the constructor's positions, one per key. At width 1536 the scale is 2, so the
    // second key starts at 596 and is 106 wide.
    const int xs[] = { 238, 298, 358, 418, 478 };
    for (int i = 0; i < m_keys.size(); ++i)
        m_keys.at(i)->setGeometry(qRound(xs[i] * scale), 13, qRound(53 * scale), 30);
}
