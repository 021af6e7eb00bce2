#pragma once

#include "bridge/NativeCall.h"

class TovrinProcessor;
class OscBridge;

/** The page's functions, one group per file; each group adds its bodies to the table. A body holds at
    most one plain reference, taken here: the processor outlives its editor, the editor owns the
    browser that owns the functions, and the OSC link is destroyed after the browser. The window
    pointer may be null (functions built without a window answer as if no window were open). */
namespace tovrin::bridge
{
struct PageWindow;

void addInfoFunctions (FunctionTable&, TovrinProcessor&);
void addUpdaterFunctions (FunctionTable&);
void addWindowFunctions (FunctionTable&, PageWindow*);
void addDropFunctions (FunctionTable&, PageWindow*);
void addDawLinkFunctions (FunctionTable&, OscBridge&);
void addScreenFunctions (FunctionTable&);
void addThreadAndPadFunctions (FunctionTable&, TovrinProcessor&);
void addMetricsFunctions (FunctionTable&, TovrinProcessor&);
void addStreamingFunctions (FunctionTable&, TovrinProcessor&);

/** Every group's bodies, ready to register. */
FunctionTable buildFunctionTable (TovrinProcessor&, OscBridge&, PageWindow*);
} // namespace tovrin::bridge
