#pragma once

#include <QFrame>
#include <QPointer>

// A floating panel anchored below a widget (arrow up), holding one content widget: suggestion
// lists and choosers. It never takes the keyboard focus, so typing goes on in the anchor field.
// It stays until dismissed or until its anchor is hidden or destroyed. GUI thread.
class VLPopover : public QFrame {
    Q_OBJECT
public:
    explicit VLPopover(QWidget *content, QWidget *parent = nullptr);

    QWidget *contentWidget() const { return m_content; }
    void setPopoverContentSize(const QSize &size);

    // Shows the panel with its top edge at the anchor's bottom edge, centred on the anchor and
    // kept on the anchor's screen.
    void presentFromWidget(QWidget *anchor);
    void dismiss();
    bool isPopoverVisible() const { return isVisible(); }

signals:
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_anchor;
};
