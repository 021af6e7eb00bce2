/*
 * Builds one table from every group in a fixed order; a name two groups both claim keeps the
 * earlier group's body.
 */
#include "bridge/NativeFunctions.h"

namespace tovrin::bridge
{
FunctionTable buildFunctionTable (TovrinProcessor& processor, OscBridge& link, PageWindow* window)
{
    FunctionTable table;
    addInfoFunctions (table, processor);
    addUpdaterFunctions (table);
    addWindowFunctions (table, window);
    addDropFunctions (table, window);
    addDawLinkFunctions (table, link);
    addScreenFunctions (table);
    addThreadAndPadFunctions (table, processor);
    addMetricsFunctions (table, processor);
    addStreamingFunctions (table, processor);
    return table;
}
} // namespace tovrin::bridge
