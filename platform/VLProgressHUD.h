#pragma once

#include <QWidget>

#include <functional>

class QLabel;

// A small rounded panel centred over its parent widget with a label (and an optional custom
// view above it), shown with a fade and hidden at once or after a delay. hudWasHidden runs each
// time it has been hidden. GUI thread.
class VLProgressHUD : public QWidget {
    Q_OBJECT
public:
    explicit VLProgressHUD(QWidget *parent);

    QString labelText() const;
    void setLabelText(const QString &text);
    void setCustomView(QWidget *view); // owned; replaces the former one
    QWidget *customView() const { return m_customView; }
    QLabel *label() const { return m_label; }

    void show(bool animated); // the fade lasts 0.2 s
    void hide(bool animated);
    void hideAfterDelay(bool animated, double seconds);

    std::function<void(VLProgressHUD *)> hudWasHidden;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void finishHiding();

    QLabel *m_label = nullptr;
    QWidget *m_customView = nullptr;
    int m_hideGeneration = 0;
};
