#pragma once

#include "platform/VLEdgeInsets.h"
#include "platform/VLImage.h"

#include <QAbstractButton>
#include <QColor>
#include <QMap>

// A button of the platform's custom type: nothing drawn but what it is given, per state: a
// stretchable background, an image centred in the button and a title colour. The title is
// drawn centred inside the title insets, elided at the end when it does not fit.
//
// States combine like the platform's: highlighted (pressed), disabled, selected. What is not
// set for a combined state falls back to the selected state's, then to the normal state's.
// clicked() is the touch-up-inside event. GUI thread.
class VLButton : public QAbstractButton {
    Q_OBJECT
public:
    enum State { Normal = 0, Highlighted = 1, Disabled = 2, Selected = 4 };

    explicit VLButton(QWidget *parent = nullptr);

    void setBackgroundImageForState(const VLImage &image, int state);
    VLImage backgroundImageForState(int state) const { return m_backgrounds.value(state); }
    void setImageForState(const VLImage &image, int state);
    VLImage imageForState(int state) const { return m_images.value(state); }
    void setTitleColorForState(const QColor &color, int state);
    QColor titleColorForState(int state) const { return m_titleColors.value(state); }

    VLEdgeInsets titleEdgeInsets() const { return m_titleEdgeInsets; }
    void setTitleEdgeInsets(const VLEdgeInsets &insets);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHighlighted() const { return isDown(); }
    // The combination of states the button is in now.
    int state() const;

    // What is drawn for the current state.
    VLImage currentBackgroundImage() const;
    VLImage currentImage() const;
    QColor currentTitleColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    template <typename T> static T lookup(const QMap<int, T> &map, int state);

    QMap<int, VLImage> m_backgrounds;
    QMap<int, VLImage> m_images;
    QMap<int, QColor> m_titleColors;
    VLEdgeInsets m_titleEdgeInsets;
    bool m_selected = false;
};
