/*
 * Creates the queue on first call; later calls share that instance.
 */
#include "Command/CVlCsAPICmdQueue.h"

CVlCsAPICmdQueue *CVlCsAPICmdQueue::Instance()
{
    static CVlCsAPICmdQueue *const m_pGlobalQueue = new CVlCsAPICmdQueue();
    return m_pGlobalQueue;
}
