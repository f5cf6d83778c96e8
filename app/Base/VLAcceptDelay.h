#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QAbstractButton;
class QWidget;

// Holds a question's accept button off for a moment each time the question shows, and drops the
// keys that reach the question meanwhile: a person typing into a page, or clicking where the
// question comes up, answers nothing by it (a page can time its question to the keys it expects).
// Other browsers keep the same delay on their download and permission prompts. The moment starts
// again whenever the question shows anew (its tab selected again); the other buttons take clicks
// throughout. GUI thread; it goes with the question.
class VLAcceptDelay : public QObject {
    Q_OBJECT
public:
    static constexpr int kDelayMs = 1000;

    // Guards accept, a button of question.
    static VLAcceptDelay *hold(QWidget *question, QAbstractButton *accept, int delayMs = kDelayMs);

    // Whether the question is in its moment now.
    bool isHolding() const { return m_holding; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    VLAcceptDelay(QWidget *question, QAbstractButton *accept, int delayMs);
    void start();
    void stop();

    QPointer<QWidget> m_question;
    QPointer<QAbstractButton> m_accept;
    QTimer m_timer;
    bool m_holding = false;
};
