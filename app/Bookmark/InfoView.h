#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QTimer;

// A small rounded banner that shows one line of text over a parent view and takes itself away
// 2 seconds later. A new text replaces the shown one at once and restarts the 2 seconds; a sticky
// text stays until the next one. The text is shown as plain text (it may come from a server).
// The banner is hidden while it has no parent widget on screen; the owner keeps it. GUI thread.
class InfoView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDisplayMilliseconds = 2000;

    explicit InfoView(const QRect &frame, QWidget *parent = nullptr);
    ~InfoView() override;

    QWidget *parentView() const { return m_parentView; }
    void setParentView(QWidget *view) { m_parentView = view; }

    void addInfoShouldBlock(const QString &text, bool sticky);
    void addInfo(const QString &text) { addInfoShouldBlock(text, false); }
    // Takes the banner off its parent; nothing when it is not shown.
    void disappear();

    bool isShown() const;
    QLabel *label() const { return m_label; }

private:
    QLabel *m_label = nullptr;
    QTimer *m_timer = nullptr;
    QPointer<QWidget> m_parentView;
};
