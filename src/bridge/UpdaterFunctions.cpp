#include "bridge/NativeFunctions.h"

#include "core/Updater.h"

namespace tovrin::bridge
{
// Arguments are ignored. A call while a run is going starts nothing and answers like a start:
// the run in progress stands. Only a script that could not be written in the user's own folder is
// answered as a failure, since then nothing runs at all.
void addUpdaterFunctions (FunctionTable& table)
{
    table.add ("tovrinRunUpdater", [] (const CallArgs&, Completion done) {
        if (updater::run (updater::Places::standard()) == updater::RunOutcome::refused)
            return done (failure ("could not prepare the update"));
        done (success());
    });

    table.add ("tovrinUpdateDone", [] (const CallArgs&, Completion done) {
        done (Answer().with ("done", updater::isDone (updater::Places::standard())));
    });
}
} // namespace tovrin::bridge
