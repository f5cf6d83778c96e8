/*
 * Relays the box's toggled signal to whichever delegate is set at that moment.
 */
#include "app/Base/VLCheckBox.h"

VLCheckBox::VLCheckBox(const QString &label, QWidget *parent)
    : QCheckBox(label, parent)
{
    connect(this, &QCheckBox::toggled, this, [this] {
        if (m_delegate)
            m_delegate->checkBoxSelectedStatusDidChange(this);
    });
}
