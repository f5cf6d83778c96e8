#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QFrame;

// A widget laid over a tab's whole view that follows the view's size. The rest of the window (tab
// bar, other tabs, menus) is outside it and stays usable; it goes with the tab's view.
class VLTabCover : public QWidget {
    Q_OBJECT
public:
    explicit VLTabCover(QWidget *tab);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Called after the cover took the tab's size.
    virtual void coverResized() { }
};

// A question that belongs to one tab: it dims the tab's page, which takes no input meanwhile, and
// shows the dialog centred over it, holding the keyboard while its tab is shown (VLOverlayStack).
// The sheet goes once its dialog has finished or gone, and with its tab: a tab's questions never
// hold the window.
class VLTabSheet : public VLTabCover {
    Q_OBJECT
public:
    // Takes the dialog (its title shows above it, as plain text), shows it over the tab and gives
    // the keyboard to its default button.
    static VLTabSheet *present(QDialog *dialog, QWidget *tab);

    QDialog *dialog() const { return m_dialog; }
    // Sizes and centres the dialog again (after its content changed).
    void relayout() { coverResized(); }
    // The sheet the widget shows in, or null.
    static VLTabSheet *sheetOf(const QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void coverResized() override;

private:
    VLTabSheet(QDialog *dialog, QWidget *tab);

    QPointer<QDialog> m_dialog;
    QFrame *m_panel = nullptr;
};
