#pragma once

class QWidget;

// Places a strip (the quick keys, the find row) over the top edge of a view, across its width,
// following its size and place: where a tablet shows such rows above its keyboard, over the page,
// so that the page keeps its size while they come and go. The strip becomes a child of the
// view's parent, above the view. GUI thread.
namespace VLTopStrip {
void attach(QWidget *strip, QWidget *view);
}
