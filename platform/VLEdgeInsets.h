#pragma once

#include <QMarginsF>

// Insets of a rectangle's four edges in points, in the platform's order top, left, bottom, right.
struct VLEdgeInsets {
    float top = 0;
    float left = 0;
    float bottom = 0;
    float right = 0;

    bool isZero() const { return top == 0 && left == 0 && bottom == 0 && right == 0; }
    QMarginsF toMargins() const { return QMarginsF(left, top, right, bottom); }

    friend bool operator==(const VLEdgeInsets &a, const VLEdgeInsets &b)
    {
        return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
    }
    friend bool operator!=(const VLEdgeInsets &a, const VLEdgeInsets &b) { return !(a == b); }
};
