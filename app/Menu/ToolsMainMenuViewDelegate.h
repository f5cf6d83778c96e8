#pragma once

class ToolsMainMenuView;

// Hears the function chosen in the tools menu (1 cloud tabs, 2 downloads, 3 screenshot, 4 rotation
// lock, 5 settings, 6 feedback).
class ToolsMainMenuViewDelegate {
public:
    virtual ~ToolsMainMenuViewDelegate() = default;
    virtual void toolsMainMenuViewDidSelectFunction(ToolsMainMenuView * /*view*/, int /*function*/) { }
};
