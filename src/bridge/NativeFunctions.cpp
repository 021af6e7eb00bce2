#include "bridge/NativeFunctions.h"

namespace tovrin::bridge
{
FunctionTable buildFunctionTable (TovrinProcessor& processor, OscBridge& link, TovrinEditor* editor)
{
    FunctionTable table;
    addInfoFunctions (table, processor);
    addUpdaterFunctions (table);
    addWindowFunctions (table, editor);
    addDropFunctions (table, editor);
    addDawLinkFunctions (table, link);
    addScreenFunctions (table);
    addThreadAndPadFunctions (table, processor);
    addMetricsFunctions (table, processor);
    addStreamingFunctions (table, processor);
    return table;
}
} // namespace tovrin::bridge
