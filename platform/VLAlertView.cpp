#include "platform/VLAlertView.h"

#include "platform/VLKeyboardReturn.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

VLAlertView::VLAlertView(QWidget *owner, const QString &title, const QString &message,
    const QString &cancelButtonTitle, const QStringList &otherButtonTitles)
    : m_owner(owner)
{
    m_hasCancel = !cancelButtonTitle.isEmpty();
    if (m_hasCancel)
        m_titles.append(cancelButtonTitle);
    m_titles.append(otherButtonTitles);

    m_box = new QMessageBox(owner ? owner->window() : nullptr);
    m_box->setWindowTitle(title);
    m_box->setText(title);
    m_box->setInformativeText(message);
    // Titles and messages carry text from outside (a download's name, a nickname, a service's
    // text): it shows as written, never as markup, and no link in it reaches the desktop.
    m_box->setTextFormat(Qt::PlainText);
    for (QLabel *label : m_box->findChildren<QLabel *>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
    m_box->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    QList<QAbstractButton *> buttons;
    for (int i = 0; i < m_titles.size(); ++i) {
        const bool isCancel = m_hasCancel && i == 0;
        buttons.append(
            m_box->addButton(m_titles[i], isCancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
        if (isCancel)
            m_box->setEscapeButton(buttons.last());
    }
    // Every way of closing the box ends here; closing it without a button (the window's close
    // button) counts as the cancel button.
    connect(m_box, &QDialog::finished, this, [this, buttons] {
        const int index = int(buttons.indexOf(m_box->clickedButton()));
        answer(index >= 0 ? index : (m_hasCancel ? 0 : VLAlertViewNoAnswer));
    });
    if (owner)
        connect(owner, &QObject::destroyed, this, &VLAlertView::cancel);
}

VLAlertView::~VLAlertView()
{
    if (m_box)
        m_box->deleteLater();
}

void VLAlertView::show(std::function<void(int)> onAnswer)
{
    m_onAnswer = std::move(onAnswer);
    open();
}

int VLAlertView::runModal()
{
    // The alert is deleted once answered; the answer lives outside it.
    auto result = std::make_shared<int>(VLAlertViewNoAnswer);
    QEventLoop loop;
    m_onAnswer = [result, &loop](int index) {
        *result = index;
        loop.quit();
    };
    m_quitWaiting = [&loop] { loop.quit(); };
    open();
    if (!m_answered)
        loop.exec();
    return *result;
}

QLineEdit *VLAlertView::addTextField(const QString &text)
{
    if (m_field || !m_box)
        return m_field;
    m_field = new QLineEdit(text, m_box);
    m_field->setObjectName(QStringLiteral("alertTextField"));
    m_field->selectAll();
    auto *grid = qobject_cast<QGridLayout *>(m_box->layout());
    auto *buttons = m_box->findChild<QDialogButtonBox *>();
    if (grid && buttons) {
        // The field goes above the buttons: the button row moves one down.
        grid->removeWidget(buttons);
        const int row = grid->rowCount();
        grid->addWidget(m_field, row, 0, 1, grid->columnCount());
        grid->addWidget(buttons, row + 1, 0, 1, grid->columnCount());
    }
    m_field->setFocus();
    return m_field;
}

void VLAlertView::dismissWithClickedButtonIndex(int buttonIndex)
{
    answer(buttonIndex);
}

void VLAlertView::open()
{
    if (!m_box || m_answered)
        return;
    VLKeyboardReturn::install();
    m_box->open();
}

void VLAlertView::answer(int buttonIndex)
{
    if (m_answered)
        return;
    m_answered = true;
    if (m_field)
        m_fieldText = m_field->text();
    if (m_box)
        m_box->hide();
    auto onAnswer = std::move(m_onAnswer);
    m_quitWaiting = nullptr;
    deleteLater();
    if (onAnswer)
        onAnswer(buttonIndex);
}

void VLAlertView::cancel()
{
    if (m_answered)
        return;
    m_answered = true;
    m_onAnswer = nullptr;
    if (m_box)
        m_box->hide();
    auto quitWaiting = std::move(m_quitWaiting);
    deleteLater();
    if (quitWaiting)
        quitWaiting();
}
