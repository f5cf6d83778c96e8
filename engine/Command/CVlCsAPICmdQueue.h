// Holder of the engine's one command queue (1024 slots), created on first use and kept for the
// life of the process: a later vl_cs_start reopens it.
#pragma once

#include "Command/Queue.h"

class CVlCsAPICmd;

class CVlCsAPICmdQueue {
public:
    static constexpr uint32_t kCapacity = 1024;

    static CVlCsAPICmdQueue *Instance();
    Queue<CVlCsAPICmd> &queue() { return m_queue; }

private:
    CVlCsAPICmdQueue()
        : m_queue(kCapacity)
    { }

    Queue<CVlCsAPICmd> m_queue;
};
