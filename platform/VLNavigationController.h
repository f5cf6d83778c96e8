#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <vector>

class QLabel;
class QStackedWidget;
class QToolButton;

// A stack of pages under a navigation bar: the bar shows the top page's title (its window
// title) in the middle, a back button titled after the page below (or "Back" when that page has
// no title) on the left once there is one, and the top page's own bar widget on the right.
// Pages are owned by the stack; a popped page is deleted later.
//
// presentFormSheet() shows the whole stack as a modal sheet (540 x 620 points, less where the
// screen is smaller, centred) over a parent window; dismissFormSheet() takes it away again (the stack stays
// with whoever owns it). GUI thread.
class VLNavigationController : public QWidget {
    Q_OBJECT
public:
    explicit VLNavigationController(QWidget *rootPage = nullptr, QWidget *parent = nullptr);
    ~VLNavigationController() override;

    void pushViewController(QWidget *page);
    QWidget *popViewController(); // the popped page (deleted later); null at the root
    void popToRootViewController();
    QWidget *topViewController() const;
    int count() const { return int(m_pages.size()); }

    // The right-hand bar widget shown while page is on top (owned by the page).
    static void setRightBarWidget(QWidget *page, QWidget *barWidget);
    // A left-hand bar widget shown in place of the back button while page is on top (owned by the
    // page): a root page's way out, or a page's own back.
    static void setLeftBarWidget(QWidget *page, QWidget *barWidget);
    // Shows the top page's bar widgets again after it changed them while on top.
    void barWidgetsChanged() { updateBar(); }

    QWidget *navigationBar() const { return m_bar; }
    QToolButton *backButton() const { return m_back; }
    QLabel *titleLabel() const { return m_title; }

    void presentFormSheet(QWidget *parentWindow);
    // The sheet's size on a screen whose available area is available: 540 x 620, less where that
    // area has no room for it and a window manager's frame.
    static QSize formSheetSizeFor(const QRect &available);
    void dismissFormSheet();
    QDialog *formSheet() const { return m_sheet; }

signals:
    void topViewControllerChanged(QWidget *page);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateBar();
    static void setBarWidget(QWidget *page, const char *slot, QWidget *barWidget);

    QWidget *m_bar = nullptr;
    QToolButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_rightSlot = nullptr;
    QWidget *m_leftSlot = nullptr;
    QStackedWidget *m_stack = nullptr;
    std::vector<QPointer<QWidget>> m_pages;
    QPointer<QDialog> m_sheet;
};
