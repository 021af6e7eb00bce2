#include "bridge/NativeFunctions.h"

#include "editor/Updater.h"

namespace tovrin::bridge
{
// Arguments are ignored; the run is never tracked, so its only answer is "ok".
void addUpdaterFunctions (FunctionTable& table)
{
    table.add ("tovrinRunUpdater", [] (const CallArgs&, Completion done)
    {
        updater::run (updater::Places::standard());
        done (success());
    });

    table.add ("tovrinUpdateDone", [] (const CallArgs&, Completion done)
    {
        done (Answer().with ("done", updater::isDone (updater::Places::standard())));
    });
}
} // namespace tovrin::bridge
