#include "LogWriter.h"

// Plug-ins hand their log callback here on other platforms; on this one they log through
// the exported level functions directly, so the callback is not kept.
extern "C" int LogWriterStub_Init(LogWriterCallback /*callback*/)
{
    return 0;
}
