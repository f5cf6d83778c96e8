#pragma once

#include <QCheckBox>

class VLCheckBox;

// Told of every change of a check box's selected state.
class VLCheckBoxDelegate {
public:
    virtual ~VLCheckBoxDelegate() = default;
    virtual void checkBoxSelectedStatusDidChange(VLCheckBox *checkBox) = 0;
};

// A box with a label beside it; a click on either toggles it. Every change of the selected state,
// by the user or in code, tells the delegate once. GUI thread.
class VLCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit VLCheckBox(const QString &label = QString(), QWidget *parent = nullptr);

    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected) { setChecked(selected); }
    // Not owned.
    VLCheckBoxDelegate *delegate() const { return m_delegate; }
    void setDelegate(VLCheckBoxDelegate *delegate) { m_delegate = delegate; }

private:
    VLCheckBoxDelegate *m_delegate = nullptr;
};
