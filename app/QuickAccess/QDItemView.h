#pragma once

#include "core/QuickAccess/QDItemInfo.h"

#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QDItemView;
class QDWebViewSnapshot;
class QLabel;
class QPropertyAnimation;
class QToolButton;
class VLScaleEffect;

// What a tile tells its grid.
class ItemViewDelegate {
public:
    virtual ~ItemViewDelegate() = default;
    virtual void itemViewWillEdit(QDItemView *item) = 0; // tapped
    virtual void itemViewTouchBegan(QDItemView *) { }
    virtual void itemViewTouchMoved(QDItemView *) { }
    // A press taken away (the window lost the mouse): the grid ends the drag like a drop that
    // swaps nothing.
    virtual void itemViewTouchCancelled(QDItemView *) { }
    virtual void itemViewTouchEnded(QDItemView *) { }
};

// One tile of the home grid: a 200 x 150 frame with the tile's picture and its title beneath. A
// tap opens or edits, a long press (on a tile with an address) drags, the badge deletes (posts
// "vl:finish_delete"). The widget is 172 high so the title below the frame stays visible. Tab
// reaches it (its frame then drawn in the selection colour) and Return opens it; assistive
// technology hears a button named by its title, the empty tile by what it adds.
// Main thread only.
class QDItemView : public QWidget {
    Q_OBJECT
public:
    explicit QDItemView(QWidget *parent = nullptr);

    void setDelegate(ItemViewDelegate *delegate) { m_delegate = delegate; }
    // With fetchIcon, a tile with an address but no picture file starts a thumbnail of its page.
    void setItemViewInfo(const QDItemInfo &info, bool fetchIcon = false);
    const QDItemInfo &itemInfo() const { return m_info; }
    QDItemInfo &itemInfo() { return m_info; }
    bool hasAddress() const { return !m_info.url().trimmed().isEmpty(); }

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // Stores the tag as the record's place (a tile without an address stores nothing).
    void refreshDB();

    void showDeleteButton(bool show);
    bool editMode() const { return m_editMode; }
    // Drag feedback: the tile grows to 1.1 times its size about its frame's centre (0.2 s) or
    // shrinks back (0.1 s). Only the drawing grows: the geometry stays.
    void selectedLarger(bool larger);
    bool isLarger() const { return m_isLarger; }
    QPoint home() const { return m_home; }
    void setHome(const QPoint &home) { m_home = home; }
    // Glides back to the slot, 0.0005 s for each point of the way.
    void goHome();
    void refreshIcon(bool fetchIcon = false);
    // The site icon at the corner of the picture: the stored favicon, or "Icon_Default.png" when
    // there is none, which with fetch asks VLFavIcons for it. Nothing in the browser calls it, and
    // refreshIcon() empties that layer again.
    void refreshFavIcon(bool fetch);
    const QPixmap &favIcon() const { return m_favIcon; }
    // Page thumbnails: the tile's maker, made on first need and owned by the tile.
    void getWebViewSnapshot();
    QDWebViewSnapshot *snapShot() const { return m_snapShot; }
    // A page title for a tile without a title of its own (its label showing the address).
    void refreshTitleLabel(const QString &title);
    QString shownTitle() const;
    // What a tap does: opens the tile's page, or the tile editor (the empty tile, or any tile in
    // edit mode but the empty one). Return, Enter and Space on a tile with the keyboard do the
    // same, and so does assistive technology's "press".
    void activate();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void longPressed();
    void cancelDrag();
    // The names of the tile and its badge, from the title shown; the badge made or dropped as
    // the tile has a site or not.
    void updateNames();
    void makeDeleteButton();

    ItemViewDelegate *m_delegate = nullptr; // the grid, which outlives its tiles
    QDItemInfo m_info;
    QPixmap m_picture;
    QPixmap m_favIcon;
    QLabel *m_title = nullptr;
    QToolButton *m_delete = nullptr; // null while the tile has no site
    QLabel *m_editLabel = nullptr;
    QDWebViewSnapshot *m_snapShot = nullptr;
    VLScaleEffect *m_scale = nullptr; // made on first need, owned by the tile
    QPropertyAnimation *m_scaleAnimation = nullptr;
    QTimer m_longPress;
    QPoint m_pressGlobal;
    QPoint m_home;
    int m_tag = 0;
    bool m_editMode = false;
    bool m_isLarger = false;
    bool m_pressed = false;
    bool m_dragging = false;
};
