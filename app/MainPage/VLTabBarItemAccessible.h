#pragma once

#include "app/Base/VLPressableAccessible.h"

class VLButton;

// What assistive technology hears of a tab of the tab strip: a page tab named by its title, which
// can be selected and says whether it is the selected one, and which is selected by its "press"
// action as by a click. The tab's face (the button that carries its title) speaks for the tab:
// markFace() marks it, and a factory answers this interface for it.
//
// A face tells of a change of its selection with selectionChanged(). GUI thread.
class VLTabBarItemAccessible : public VLPressableAccessible {
public:
    explicit VLTabBarItemAccessible(VLButton *face);

    // Makes the button a tab's face; before its first accessible interface is asked for.
    static void markFace(VLButton *face);
    // Tells assistive technology that the face's selected state changed.
    static void selectionChanged(VLButton *face);

    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;

private:
    VLButton *face() const;
};
