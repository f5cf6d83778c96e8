/*
 * Stacks title, address, reason and retry button in a centred column over a tab's page.
 * showError() stores the address before elideAddress() derives the label text from it, and
 * coverResized() repeats that step because the cut depends on the width. The retry button emits
 * the stored address, not the shortened text.
 */
#include "app/MainPage/VLLoadErrorView.h"

#include "core/Utils/VLShownHost.h"
#include "platform/VLLocalization.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

VLLoadErrorView::VLLoadErrorView(QWidget *tab)
    : VLTabCover(tab)
{
    setObjectName(QStringLiteral("VLLoadErrorView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(12);
    // With one part stretch above and two below, the block sits above the middle: 300 spare pixels
    // split into 100 and 200.
    layout->addStretch(1);
    auto label = [this, layout](const QString &name) {
        auto *l = new QLabel(this);
        l->setObjectName(name);
        // Addresses and reasons come from outside: they are never markup.
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignHCenter);
        l->setWordWrap(true);
        layout->addWidget(l);
        return l;
    };
    m_titleLabel = label(QStringLiteral("VLLoadErrorTitle"));
    m_titleLabel->setText(VLLocalizedString("load_error_title"));
    QFont big = m_titleLabel->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    m_titleLabel->setFont(big);
    m_addressLabel = label(QStringLiteral("VLLoadErrorAddress"));
    // The address stays on one line, since elideAddress() cuts it to a single line's width.
    m_addressLabel->setWordWrap(false);
    m_addressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_reasonLabel = label(QStringLiteral("VLLoadErrorReason"));
    m_retryButton = new QPushButton(VLLocalizedString("load_error_retry"), this);
    m_retryButton->setObjectName(QStringLiteral("VLLoadErrorRetry"));
    m_retryButton->setDefault(true);
    layout->addWidget(m_retryButton, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    connect(m_retryButton, &QPushButton::clicked, this, [this] { emit retryRequested(m_address); });
}

void VLLoadErrorView::showError(const QUrl &address, const QString &reason)
{
    m_address = address;
    m_reasonLabel->setText(reason);
    elideAddress();
    show();
    raise();
}

void VLLoadErrorView::coverResized()
{
    elideAddress();
}

void VLLoadErrorView::elideAddress()
{
    // The password is dropped from both label and tooltip; m_address keeps it, so a retry still
    // sends the full address.
    const QString full = VLShownHost::address(m_address.adjusted(QUrl::RemovePassword));
    m_addressLabel->setToolTip(full);
    // 64 is the two side margins of 32: a width of 400 leaves 336, and a very narrow tab still
    // gets 80.
    const int room = qMax(80, width() - 64);
    m_addressLabel->setText(m_addressLabel->fontMetrics().elidedText(full, Qt::ElideMiddle, room));
}

void VLLoadErrorView::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
}
