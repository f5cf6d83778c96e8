/*
 * Points a record's delivery pointers at its own holders and, on destruction, frees the buffer
 * still held in _recv.
 */
#include "Task/TaskNode.h"

#include <cstdlib>
#include <cstring>

#include "App/CAppNode.h"

TaskNode::TaskNode(CAppNode *app)
    : _app(app)
    , _pdata(&_recv)
    , _plen(&_recv_len)
{
    _info.state = SnapshotNode::Present;
}

TaskNode::TaskNode(CAppNode *app, uint32_t code, const std::string &path, const FileBasicMeta &meta,
    const unsigned char *fh, uint32_t revision)
    : TaskNode(app)
{
    _op = _kind = code;
    _path = path;
    _info.meta = meta;
    if (fh)
        memcpy(_info.hash, fh, kHashSize);
    _info.revision = revision;
}

TaskNode::~TaskNode()
{
    // free ignores null, so a record that never received anything needs no check.
    free(_recv);
}

std::string TaskNode::GetAppFullPath() const
{
    return (_app ? _app->AppName() : std::string()) + "/" + _path;
}
