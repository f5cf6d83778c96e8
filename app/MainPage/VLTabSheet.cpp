#include "app/MainPage/VLTabSheet.h"

#include "app/Base/VLOverlayStack.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

VLTabCover::VLTabCover(QWidget *tab)
    : QWidget(tab)
{
    setGeometry(tab->rect());
    tab->installEventFilter(this);
}

bool VLTabSheet::eventFilter(QObject *watched, QEvent *event)
{
    // The answered question hides: the keyboard moves on first, to the page where it stands.
    if (watched == m_dialog && event->type() == QEvent::Hide && m_dialog->isHidden())
        VLOverlayStack::of(this)->pop(this);
    return VLTabCover::eventFilter(watched, event);
}

bool VLTabCover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        coverResized();
    }
    return QWidget::eventFilter(watched, event);
}

VLTabSheet::VLTabSheet(QDialog *dialog, QWidget *tab)
    : VLTabCover(tab)
    , m_dialog(dialog)
{
    setObjectName(QStringLiteral("VLTabSheet"));
    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("VLTabSheetPanel"));
    m_panel->setAutoFillBackground(true);
    m_panel->setFrameShape(QFrame::StyledPanel);
    m_panel->setStyleSheet(QStringLiteral(
        "#VLTabSheetPanel { background: palette(window); border: 1px solid #b8b8b8; border-radius: 8px; }"));
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(16, 12, 16, 8);
    if (!dialog->windowTitle().isEmpty()) {
        auto *title = new QLabel(m_panel);
        title->setObjectName(QStringLiteral("VLTabSheetTitle"));
        title->setTextFormat(Qt::PlainText);
        title->setText(dialog->windowTitle());
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        layout->addWidget(title);
    }
    dialog->setParent(m_panel, Qt::Widget);
    dialog->installEventFilter(this);
    layout->addWidget(dialog);
    // However the dialog ends, its sheet goes with it.
    connect(dialog, &QDialog::finished, this, &QObject::deleteLater);
    connect(dialog, &QObject::destroyed, this, &QObject::deleteLater);
}

VLTabSheet *VLTabSheet::present(QDialog *dialog, QWidget *tab)
{
    if (!dialog || !tab)
        return nullptr;
    auto *sheet = new VLTabSheet(dialog, tab);
    dialog->show();
    sheet->show();
    // A message box settles its size once it is on screen (its text wrapped to fit): the panel
    // is sized around it after that.
    sheet->coverResized();
    sheet->raise();
    // Escape and Return answer the question while it has the keyboard, not the window's shortcuts
    // (Escape stops loading there); the rest of the window stays usable. The keyboard comes back
    // to it with its tab.
    QWidget *focus = dialog;
    if (auto *box = qobject_cast<QMessageBox *>(dialog); box && box->defaultButton())
        focus = box->defaultButton();
    else if (dialog->focusWidget())
        focus = dialog->focusWidget();
    // The keyboard is taken from the tab's page only: where the person types elsewhere in the
    // window (the address, to leave the page that asks) it stays theirs, and the question waits
    // for a click or for its tab to show again. A page that asks again and again cannot keep
    // them from the address field.
    QWidget *typing = QApplication::focusWidget();
    const bool elsewhere
        = typing && typing->window() == tab->window() && typing != tab && !tab->isAncestorOf(typing);
    VLOverlayStack::of(tab)->push(sheet, VLOverlayStack::Shortcuts::AnswerKeys, focus, !elsewhere);
    return sheet;
}

VLTabSheet *VLTabSheet::sheetOf(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *sheet = qobject_cast<VLTabSheet *>(w))
            return sheet;
    }
    return nullptr;
}

void VLTabSheet::coverResized()
{
    const int margin = 12;
    m_panel->adjustSize();
    QSize size = m_panel->sizeHint().expandedTo(m_panel->minimumSizeHint());
    size = size.boundedTo(QSize(qMax(0, width() - 2 * margin), qMax(0, height() - 2 * margin)));
    m_panel->resize(size);
    m_panel->move((width() - size.width()) / 2, qMax(margin, (height() - size.height()) / 3));
}

void VLTabSheet::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 70));
}

void VLTabSheet::mousePressEvent(QMouseEvent *event)
{
    // The page under the sheet takes nothing until the question is answered.
    event->accept();
}
