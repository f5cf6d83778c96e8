#pragma once

#include "app/Base/VLBrowserHost.h"
#include "app/Message/MsgInfo.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

// A strip 44 high that slides in under the browser's bars (in a clipping holder at top 80 of the
// main view) to announce something the user can open: an icon, a one-line text, a "view" button
// that opens the message's address in the selected tab, and a close button.
//
// Messages queue: while the bar is up a new message takes the bar at once and joins the queue;
// a close drops the oldest and shows the next oldest, and with one message left the bar goes.
// The class-wide settings (the view to show in, the browser, the animation type: 1 slides down
// from above, any other grows from height 0) are not owned. GUI thread.
class VLMessageBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 44;
    static constexpr int barTag = 100000;
    static constexpr double animationSeconds = 0.4;

    static void initWithMainViewBrowserControllerAnimeType(
        QWidget *mainView, VLBrowserHost *browser, int animeType);
    static void showMessageTextUrl(const QPixmap &icon, const QString &text, const QString &url);
    static void showMessageTextUrlMainViewBrowserControllerAnimeType(const QPixmap &icon, const QString &text,
        const QString &url, QWidget *mainView, VLBrowserHost *browser, int animeType);
    // The bar under the class-wide view, if one is up.
    static VLMessageBar *currentBar();

    void viewMessage();
    void closeByItself();
    void showNext();

    QList<MsgInfo> messages() const { return m_messages; }
    // The message shown.
    MsgInfo info() const { return m_messages.value(m_info); }
    int type() const { return m_type; }
    QLabel *link() const { return m_link; }
    QLabel *icon() const { return m_icon; }
    QPushButton *viewInfo() const { return m_viewInfo; }
    QPushButton *closeButton() const { return m_close; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    VLMessageBar(QWidget *container, int type, VLBrowserHost *browser);
    void append(const MsgInfo &message);
    void showInfo(int index);
    void layoutContent();

    QLabel *m_bg = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_link = nullptr;
    QPushButton *m_viewInfo = nullptr;
    QPushButton *m_close = nullptr;
    int m_type = 1;
    QList<MsgInfo> m_messages;
    VLBrowserHostPointer m_browserController;
    int m_info = -1;
    bool m_leaving = false;
};
