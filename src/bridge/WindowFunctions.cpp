#include "bridge/NativeFunctions.h"

namespace tovrin::bridge
{
// Not built yet: every name of this group answers "not available" until its bodies land.
void addWindowFunctions (FunctionTable&, TovrinEditor*)
{
}
} // namespace tovrin::bridge
