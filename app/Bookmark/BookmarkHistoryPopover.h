#pragma once

#include <QButtonGroup>
#include <QObject>
#include <QPointer>

class BookmarkViewController;
class HistoryViewController;
class QButtonGroup;
class QStackedWidget;
class VLNavigationController;
class VLPopover;

// A popover with a switch between the bookmark list and the history list. Owned by its parent
// object; the panel and lists live from presenting until the popover is dismissed, and the object
// may present again afterwards. GUI thread.
class BookmarkHistoryPopover : public QObject {
    Q_OBJECT
public:
    explicit BookmarkHistoryPopover(QObject *parent = nullptr);
    ~BookmarkHistoryPopover() override;

    // Builds the lists and shows the panel below the anchor; nothing while a panel is shown.
    void presentFromWidget(QWidget *anchor);
    void dismiss();
    // 0: bookmarks, 1: history; any other index does nothing.
    void changeController(int index);

    VLPopover *popover() const { return m_popover; }
    // The stack of the list shown.
    VLNavigationController *navigation() const;
    BookmarkViewController *bookmark() const { return m_bookmark; }
    HistoryViewController *history() const { return m_history; }
    QButtonGroup *segment() const { return m_segment; }

signals:
    void openURLInNewTab(const QString &url);
    void accountScreenRequested();

private:
    QPointer<VLPopover> m_popover;
    QPointer<QStackedWidget> m_stacks;
    QPointer<BookmarkViewController> m_bookmark;
    QPointer<HistoryViewController> m_history;
    QPointer<QButtonGroup> m_segment;
};
