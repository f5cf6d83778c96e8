#pragma once

#include <QString>

class ToolsSubView;

// Hears the choice made in a tools menu list panel ("snapRegion" or "snapPage" for the screenshot).
class ToolsSubViewDelegate {
public:
    virtual ~ToolsSubViewDelegate() = default;
    virtual void toolsSubViewDidSelectFunctionWith(
        ToolsSubView * /*view*/, int /*function*/, const QString & /*choice*/)
    { }
};
