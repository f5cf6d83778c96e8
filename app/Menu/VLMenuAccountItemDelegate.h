#pragma once

// Hears a tap on the account row of the older main menu.
class VLMenuAccountItemDelegate {
public:
    virtual ~VLMenuAccountItemDelegate() = default;
    virtual void didSelectAccountMenuItem() { }
};
