#pragma once

#include "platform/VLImage.h"

#include <QAbstractButton>
#include <QPointer>

// One row of the settings panel's grouped lists: a title on a picture that shows the row's place
// in its section (a rounded top, a plain middle, a rounded bottom; the lone reset row its own
// button picture), a split line under every row but the last of its section, and an accessory on
// the right (a switch, the arrow of a row that opens a screen, or a check mark).
//
// A click on the row (outside its accessory) is clicked(); rows that only hold a switch are not
// selectable: they show no pressed picture. GUI thread.
class VLSettingsCell : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 44;
    static constexpr int kResetRowHeight = 40;

    explicit VLSettingsCell(const QString &title, QWidget *parent = nullptr);

    // Styles the row as row `row` of a section of `rowCount` rows; `reset` gives the lone reset
    // row's button look (dark centred text).
    void setSettingBackgroundAtRow(int row, int rowCount, bool reset = false);
    bool hasSplitLine() const { return m_splitLine; }
    // The names of the normal and pressed pictures in use ("Settings_Top_Cell_Normal", ...).
    QString backgroundName() const { return m_backgroundName; }

    // The accessory on the right (owned by the row; null removes it).
    void setAccessoryView(QWidget *view);
    QWidget *accessoryView() const { return m_accessory; }
    // The arrow of a row that opens another screen.
    void setArrowAccessory();
    // The check mark of the chosen row of a pick-one list (false: no accessory).
    void setCheckmarkAccessory(bool checked);
    bool hasCheckmark() const { return m_checked; }

    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool selectable);
    void setTextAlignment(Qt::Alignment alignment);
    void setTextPixelSize(int size);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeAccessory();

    VLImage m_normal;
    VLImage m_pressed;
    QString m_backgroundName;
    bool m_splitLine = false;
    bool m_reset = false;
    bool m_selectable = true;
    bool m_checked = false;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QPointer<QWidget> m_accessory;
};
