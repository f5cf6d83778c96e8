#include "platform/VLProgramEnd.h"

#include "platform/VLFileWriter.h"
#include "platform/VLWorker.h"

int VLProgramEnd::end(int status)
{
    VLWorker::quitAll();
    // Logged and noted when it gives up; the status is the program's all the same.
    VLFileWriter::flushAtExit();
    VLWorker::endProcessUnlessIdle(status);
    return status;
}
