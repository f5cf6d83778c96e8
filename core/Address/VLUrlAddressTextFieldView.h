#pragma once

#include <QLocale>
#include <QPointer>
#include <QWidget>

class VLAutoCompleteTextField;
class QPushButton;

// The quick-key row of the address field: ":", ".", "www.", "/" (".cn" while a Chinese input
// method is active) and ".com", each inserted at the cursor as typed text after any input-method
// composition under way is committed. A tablet shows it above the keyboard; here it is a strip
// the browser shows under the navigation bar while the field has the focus. Main thread.
class VLUrlAddressTextFieldView : public QWidget {
    Q_OBJECT
public:
    explicit VLUrlAddressTextFieldView(VLAutoCompleteTextField *textField, QWidget *parent = nullptr);

    VLAutoCompleteTextField *textField() const { return m_textField; }
    QPushButton *button4() const { return m_button4; }
    QList<QPushButton *> keys() const { return m_keys; }
    // Commits the composition of the field: without the pinyin syllable separators (U+2006).
    void unmarkTextVl();
    // The fourth key follows the input method's language.
    void changeMode(const QLocale &inputLocale);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void insertKeyText(const QString &text);

    QPointer<VLAutoCompleteTextField> m_textField;
    QPushButton *m_button4 = nullptr;
    QList<QPushButton *> m_keys;
};
