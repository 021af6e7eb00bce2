#include "bridge/NativeFunctions.h"

#include "bridge/PageWindow.h"

namespace tovrin::bridge
{
// Without a window there is nothing to resize: the calls change nothing and still answer.
void addWindowFunctions (FunctionTable& table, PageWindow* window)
{
    table.add ("tovrinToggleMaximize", [window] (const CallArgs&, Completion done) {
        if (window != nullptr)
            window->toggleMaximize();
        done (success());
    });

    // The page hears of the compact window only when the mode changed.
    table.add ("tovrinSetDropsCompact", [window] (const CallArgs& args, Completion done) {
        const auto compact = args.flag (0);
        if (window != nullptr && window->setDropsCompact (compact))
            window->emitEvent ("tovrinDropsCompact", Answer().with ("compact", compact));
        done (Answer().with ("ok", window != nullptr));
    });

    table.add ("tovrinSetUpdateGate", [window] (const CallArgs& args, Completion done) {
        if (window != nullptr)
            window->setUpdateGate (args.flag (0));
        done (success());
    });
}
} // namespace tovrin::bridge
