#include "bridge/NativeFunctions.h"

#include "editor/PluginEditor.h"

namespace tovrin::bridge
{
// Without a window there is nothing to resize: the calls change nothing and still answer.
void addWindowFunctions (FunctionTable& table, TovrinEditor* editor)
{
    table.add ("tovrinToggleMaximize", [editor] (const CallArgs&, Completion done)
    {
        if (editor != nullptr)
            editor->toggleMaximize();
        done (success());
    });

    table.add ("tovrinSetDropsCompact", [editor] (const CallArgs& args, Completion done)
    {
        if (editor != nullptr)
            editor->setDropsCompact (args.flag (0));
        done (Answer().with ("ok", editor != nullptr));
    });

    table.add ("tovrinSetUpdateGate", [editor] (const CallArgs& args, Completion done)
    {
        if (editor != nullptr)
            editor->setUpdateGate (args.flag (0));
        done (success());
    });
}
} // namespace tovrin::bridge
