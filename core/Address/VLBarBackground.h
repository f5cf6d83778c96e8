#pragma once

class QWidget;

// The background of the strips and bars along the fields and the page (quick keys, find row,
// bottom find bar): the nine-patch "SearchBar_Bottom_BG" over the whole widget, or a plain light
// grey when the picture is missing. Call from the widget's paint event. GUI thread.
namespace VLBarBackground {
void paint(QWidget *widget);
}
