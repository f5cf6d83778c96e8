#pragma once

#include <QPointF>
#include <QSizeF>
#include <QWidget>

// A view that scrolls its content sideways and up and down, in the manner of the platform's
// scroll view: contentView() holds the scrolled widgets in content coordinates, contentSize()
// bounds what a person can scroll to, and contentOffset() is the content point shown at the
// view's top-left corner. A program may set any offset (also beyond the content); the mouse
// wheel scrolls within the content. An animated offset change moves the content over 0.2 s
// while contentOffset() already answers the new offset. No scroll bars are shown. GUI thread.
class VLScrollView : public QWidget {
    Q_OBJECT
public:
    explicit VLScrollView(QWidget *parent = nullptr);

    QWidget *contentView() const { return m_contentView; }

    QSizeF contentSize() const { return m_contentSize; }
    // Changes the size without scrolling.
    void setContentSize(const QSizeF &size);

    QPointF contentOffset() const { return m_contentOffset; }
    void setContentOffset(const QPointF &offset) { setContentOffsetAnimated(offset, false); }
    void setContentOffsetAnimated(const QPointF &offset, bool animated);
    // Moves the content over that many seconds (0: at once).
    void setContentOffsetWithDuration(const QPointF &offset, double seconds);

    // The offset a person can scroll to nearest to offset.
    QPointF clampedOffset(const QPointF &offset) const;

signals:
    // A person scrolled (the wheel); programs setting the offset do not emit it.
    void didScroll();
    // The offset or the content size changed, by a person or a program.
    void contentOffsetChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QRect contentGeometry() const;

    QWidget *m_contentView = nullptr;
    QSizeF m_contentSize;
    QPointF m_contentOffset;
};
