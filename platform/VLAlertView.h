#pragma once

#include <QLineEdit>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QAbstractButton;

// The answer of an alert that was never answered (its owner went, or it was cancelled).
inline constexpr int VLAlertViewNoAnswer = 0x7FFFFFFF;

// An alert over its owner's window: title, message, a cancel button (index 0 when there is one)
// and other buttons (the next indices, in order), and a tag for callers that share one handler.
// Shown either asynchronously, the index going to a callback, or blocking: runModal() turns the
// event loop until the answer comes. Each alert answers exactly once. When the owner is destroyed
// first, the alert closes unanswered: the callback is not called and runModal() returns
// VLAlertViewNoAnswer. The alert deletes itself once answered or cancelled, so it is made with
// new and never deleted by the caller. Escape answers the cancel button. GUI thread.
class VLAlertView : public QObject {
    Q_OBJECT
public:
    VLAlertView(QWidget *owner, const QString &title, const QString &message,
        const QString &cancelButtonTitle, const QStringList &otherButtonTitles = {});
    ~VLAlertView() override;

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    int cancelButtonIndex() const { return m_hasCancel ? 0 : -1; }
    int numberOfButtons() const { return int(m_titles.size()); }
    QString buttonTitleAtIndex(int index) const { return m_titles.value(index); }

    void show(std::function<void(int buttonIndex)> onAnswer);
    int runModal();
    // Answers as if the button had been clicked (a second answer is ignored).
    void dismissWithClickedButtonIndex(int buttonIndex);

    QMessageBox *dialog() const { return m_box; }

    // A one-line text field under the message, preset with text (selected, with the focus when
    // shown). Made once; the answer callback reads what was typed with textFieldText().
    QLineEdit *addTextField(const QString &text);
    QLineEdit *textField() const { return m_field; }
    QString textFieldText() const { return m_fieldText; }

private:
    void open();
    void answer(int buttonIndex);
    void cancel();

    QPointer<QWidget> m_owner;
    QPointer<QMessageBox> m_box;
    QPointer<QLineEdit> m_field;
    QString m_fieldText;
    QStringList m_titles;
    bool m_hasCancel = false;
    int m_tag = 0;
    bool m_answered = false;
    std::function<void(int)> m_onAnswer;
    std::function<void()> m_quitWaiting;
};
