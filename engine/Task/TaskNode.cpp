#include "Task/TaskNode.h"

TaskNode::TaskNode(CAppNode *app)
    : _app(app)
{
    _info.state = SnapshotNode::Present;
}
