#pragma once

#include "bridge/NativeCall.h"

class TovrinProcessor;
class TovrinEditor;
class OscBridge;

/** The page's functions, one group per file; each group adds its bodies to the table. A body holds at
    most one plain reference, taken here: the processor outlives its editor, the editor owns the
    browser that owns the functions, and the OSC link is destroyed after the browser. The editor
    pointer may be null (functions built without a window answer as if no window were open). */
namespace tovrin::bridge
{
void addInfoFunctions (FunctionTable&, TovrinProcessor&);
void addUpdaterFunctions (FunctionTable&);
void addWindowFunctions (FunctionTable&, TovrinEditor*);
void addDropFunctions (FunctionTable&, TovrinEditor*);
void addDawLinkFunctions (FunctionTable&, OscBridge&);
void addScreenFunctions (FunctionTable&);
void addThreadAndPadFunctions (FunctionTable&, TovrinProcessor&);
void addMetricsFunctions (FunctionTable&, TovrinProcessor&);
void addStreamingFunctions (FunctionTable&, TovrinProcessor&);

/** Every group's bodies, ready to register. */
FunctionTable buildFunctionTable (TovrinProcessor&, OscBridge&, TovrinEditor*);
} // namespace tovrin::bridge
