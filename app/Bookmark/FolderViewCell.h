#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

// One row of the folder section of the popover bookmark editor: a folder icon, the name as a label
// or, for the folder being created, as an editable field, and an accessory mark at the end. The
// indentation is 20 points per nesting level. GUI thread.
class FolderViewCell : public QWidget {
    Q_OBJECT
public:
    enum Accessory { None, Checkmark, DisclosureIndicator };
    static constexpr int IndentationWidth = 20;

    FolderViewCell(bool editable, QWidget *parent = nullptr);

    bool isEditable() const { return m_editable; }
    QString title() const;
    void setTitle(const QString &title);
    // The name field when editable, else null.
    QLineEdit *textField() const { return m_field; }

    bool enable() const { return m_enable; }
    // Disabled, the name shows in light grey.
    void setEnable(bool enable);

    int indentationLevel() const { return m_level; }
    void setIndentationLevel(int level);
    Accessory accessory() const { return m_accessory; }
    void setAccessory(Accessory accessory);

    void becomeFirstResponder();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutParts();

    const bool m_editable;
    bool m_enable = true;
    int m_level = 0;
    Accessory m_accessory = None;
    QLabel *m_icon = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLineEdit *m_field = nullptr;
    QLabel *m_accessoryLabel = nullptr;
};
