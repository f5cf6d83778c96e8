/*
 * Shows a navigation stack as a sheet over a dimmed window and takes both down again. present()
 * puts up the dim layer and then the sheet; a direct dismiss() and the sheet's finished signal
 * share one teardown.
 */
#include "app/Account/VLSetNavController.h"

#include "app/Base/VLBrowserHost.h"

#include <QDialog>
#include <QPropertyAnimation>

VLSetNavController::VLSetNavController(QWidget *rootPage)
    : VLNavigationController(rootPage)
{
    setObjectName(QStringLiteral("setNavController"));
}

void VLSetNavController::present(QWidget *overWindow)
{
    // Without a window to cover, the sheet is presented with no dim layer.
    QWidget *window = overWindow ? overWindow->window() : nullptr;
    if (window) {
        m_dim = new QWidget(window);
        m_dim->setObjectName(QStringLiteral("sheetDim"));
        m_dim->setAttribute(Qt::WA_StyledBackground);
        m_dim->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 100);"));
        m_dim->setGeometry(window->rect());
        m_dim->show();
        m_dim->raise();
    }
    presentFormSheet(window);
    QDialog *sheet = formSheet();
    connect(sheet, &QDialog::finished, this, [this] { dismiss(); });
    auto *fade = new QPropertyAnimation(sheet, "windowOpacity", sheet);
    fade->setDuration(300);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void VLSetNavController::dismiss()
{
    // Closing the sheet can emit finished, which calls dismiss() again; the flag lets the teardown
    // run once.
    if (m_dismissing)
        return;
    m_dismissing = true;
    // Listeners run while the sheet and the dim layer still exist.
    emit dismissed();
    delete m_dim;
    dismissFormSheet();
    // Deferred, because this call may come from a signal of the sheet that is still being
    // delivered.
    deleteLater();
}

VLBrowserHost *VLSetNavController::browser() const
{
    return m_browser;
}

void VLSetNavController::setBrowser(VLBrowserHost *browser)
{
    m_browser = browser;
}
