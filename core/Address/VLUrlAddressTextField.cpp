/*
 * Extends the autocomplete field into an address box with a button at each end and a progress bar
 * drawn behind them. Suggestions arrive in two steps: addresses first, then the search engine's
 * words if there is room for more. The focus steers the rest: while the field has it, a new page
 * address is not taken over and the read-mode button is hidden. Geometry is worked out by hand in
 * resizeEvent(), and the progress bar is also laid out again at each update.
 */
#include "core/Address/VLUrlAddressTextField.h"

#include "core/Address/VLUrlAddressTextFieldView.h"
#include "core/Address/VLUrlProvider.h"
#include "core/Utils/NinePatchImage.h"
#include "platform/VLLocalization.h"

#include <QPainter>
#include <QToolButton>

namespace {

constexpr int kLeftWidth = 50;
constexpr int kRightWidth = 49;

// The load-progress bar: a nine-patch picture, or a plain bar when the picture is missing.
class ProgressBarView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const VLImage image = NinePatchImage::imageWithName(QStringLiteral("NavBar_Address_ProgressBar"));
        if (image.isNull())
            painter.fillRect(rect(), QColor(80, 150, 230, 90));
        else
            image.draw(&painter, rect());
    }
};

} // namespace

VLUrlAddressTextField::VLUrlAddressTextField(QWidget *parent)
    : VLAutoCompleteTextField(parent)
{
    setObjectName(QStringLiteral("addressTextField"));
    setPlaceholderText(VLLocalizedString(QStringLiteral("browser_addressbar_placeholder")));
    // The placeholder only describes the field: assistive technology takes its name from here.
    setAccessibleName(VLLocalizedString(QStringLiteral("browser_accessible_address_field")));
    QFont font = this->font();
    font.setPixelSize(15);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, QColor(48, 48, 48));
    setPalette(palette);

    m_leftButton = new QToolButton(this);
    m_leftButton->setObjectName(QStringLiteral("addToButton"));
    m_leftButton->setText(QStringLiteral("+"));
    m_leftButton->setToolTip(VLLocalizedString(QStringLiteral("vl4_leftmenu_add_to")));
    m_leftButton->setAccessibleName(m_leftButton->toolTip());
    m_leftButton->setAutoRaise(true);
    m_leftButton->setFocusPolicy(Qt::NoFocus);
    // The browser opens its add-to panel on a click; the button is off where nothing can be added.

    m_rightView = new QWidget(this);
    m_readModeButton = new QToolButton(m_rightView);
    m_readModeButton->setObjectName(QStringLiteral("readModeButton"));
    m_readModeButton->setText(QStringLiteral("\u2630"));
    m_readModeButton->setToolTip(VLLocalizedString(QStringLiteral("browser_tooltip_read_mode")));
    m_readModeButton->setAccessibleName(m_readModeButton->toolTip());
    m_readModeButton->setAutoRaise(true);
    // A press must not pass focus on to the field: the field hides this button when it takes the
    // focus, and the release would then miss it.
    m_readModeButton->setFocusPolicy(Qt::ClickFocus);
    connect(m_readModeButton, &QToolButton::clicked, this, [this] {
        if (m_readModeClicked)
            m_readModeClicked();
    });
    m_rightView->hide();

    m_progressView = new ProgressBarView(this);
    m_progressView->setObjectName(QStringLiteral("progressView"));
    m_progressView->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The margins match the buttons plus 5: text starts 55 from the left edge and stops 54 before
    // the right one.
    setTextMargins(kLeftWidth + 5, 0, kRightWidth + 5, 0);

    m_quickKeys = new VLUrlAddressTextFieldView(this, nullptr);
    m_quickKeys->hide();
}

VLUrlAddressTextField::~VLUrlAddressTextField()
{
    // The filtering calls this class's performFiltering(), so it is stopped before anything here
    // is destroyed.
    stopFiltering();
    // Quick keys that have a parent are deleted by that parent; those without one have no other
    // owner.
    if (m_quickKeys && !m_quickKeys->parent())
        delete m_quickKeys;
}

void VLUrlAddressTextField::setAddressText(const QString &address)
{
    // An address arriving while the user edits is dropped, so it cannot overwrite what is being
    // typed.
    if (hasFocus())
        return;
    setText(address);
    // Setting the text leaves the cursor at its end; moving it back shows the start of a long
    // address.
    setCursorPosition(0);
}

void VLUrlAddressTextField::updateProgress(float progress)
{
    m_progress = progress;
    layoutProgressView();
}

void VLUrlAddressTextField::layoutProgressView()
{
    const int w = width();
    const int h = height();
    // Only values strictly between 0 and 1 show a bar, so both an idle and a finished load hide
    // it. In a field 650 wide, 0.5 gives 600 * 0.5 + 46 = 346. Near 1 the width approaches 646,
    // which is the field less 2 at each side.
    const int barWidth = m_progress > 0 && m_progress < 1 ? static_cast<int>((w - 50) * m_progress + 46) : 0;
    m_progressView->setGeometry(2, 2, barWidth, h - 4);
    m_progressView->setVisible(barWidth > 0);
    // The bar goes beneath its sibling widgets, so it never covers the buttons.
    m_progressView->lower();
}

void VLUrlAddressTextField::setReadModeBtnHidden(bool hidden)
{
    m_readModeHidden = hidden;
    updateRightView();
}

void VLUrlAddressTextField::setLeftButtonEnable(bool enable)
{
    m_leftButton->setEnabled(enable);
}

bool VLUrlAddressTextField::isLeftButtonEnabled() const
{
    return m_leftButton->isEnabled();
}

void VLUrlAddressTextField::updateRightView()
{
    // The button needs both conditions, so this is called whenever either may have changed: from
    // setReadModeBtnHidden() and from both focus handlers.
    m_rightView->setVisible(!m_readModeHidden && !hasFocus());
}

void VLUrlAddressTextField::resizeEvent(QResizeEvent *event)
{
    VLAutoCompleteTextField::resizeEvent(event);
    const int h = height();
    m_leftButton->setGeometry(0, 0, kLeftWidth, h);
    m_rightView->setGeometry(width() - kRightWidth, 0, kRightWidth, h);
    m_readModeButton->setGeometry(1, 0, 48, h);
    layoutProgressView();
}

void VLUrlAddressTextField::focusInEvent(QFocusEvent *event)
{
    VLAutoCompleteTextField::focusInEvent(event);
    updateRightView();
}

void VLUrlAddressTextField::focusOutEvent(QFocusEvent *event)
{
    VLAutoCompleteTextField::focusOutEvent(event);
    updateRightView();
}

void VLUrlAddressTextField::performFiltering(
    const VLFilterWorker::Job &job, const VLFilterWorker::IsStale &isStale)
{
    if (isStale() || !job.focused)
        return;
    const QString s = job.text;
    const VLUrlDataList addresses = VLUrlProvider::queryUrlSuggestionsWithKeywordMaximum(s, maximumAddresses);
    // The addresses are published before the engine is asked, so they do not wait for its answer.
    publishFilterResult(s, addresses, isStale);
    // The engine is asked only when the addresses leave room in the list and the text is not
    // blank.
    if (static_cast<quint32>(addresses.size()) >= maximumAddresses || s.trimmed().isEmpty() || isStale())
        return;
    // Given up as soon as the text changes: the next character's addresses never wait for it.
    const std::optional<VLUrlDataList> words = VLUrlProvider::queryFromSearchEngineWithKeyword(s, isStale);
    // With no answer the addresses already published stand as they are.
    if (!words)
        return;
    // The second result repeats the addresses ahead of the words, so it is complete in itself: 3
    // addresses and 5 words make a list of 8.
    publishFilterResult(s, addresses + *words, isStale);
}

void VLUrlAddressTextField::didSelectEntry(const VLUrlData &entry)
{
    switch (entry.type) {
    case VLUrlData::Address:
        returnWithText(entry.url);
        break;
    case VLUrlData::SearchSuggestion:
        returnWithText(entry.title);
        break;
    // Entries of other types only fill the field; nothing is returned, and the user can go on
    // editing.
    default:
        setText(entry.title);
        break;
    }
}
