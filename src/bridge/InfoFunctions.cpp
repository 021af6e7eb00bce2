/*
 * Adds the page functions that only report facts: a ping with the wall-clock time and an echo, the
 * host's audio setup and name, and the build's version string.
 */
#include "bridge/NativeFunctions.h"

#include "core/PluginProcessor.h"
#include "base/WallClock.h"

namespace tovrin::bridge
{
void addInfoFunctions (FunctionTable& table, TovrinProcessor& processor)
{
    // echo is the page's first argument as sent, or a void var when it passed none.
    table.add ("tovrinPing", [] (const CallArgs& args, Completion done) {
        done (Answer()
                  .with ("ok", true)
                  .with ("ts", tovrin::wallClockMs())
                  .with ("echo", args.at (0))
                  .with ("plugin", "tovrin"));
    });

    table.add ("tovrinHostInfo", [&processor] (const CallArgs&, Completion done) {
        // The framework's own rate and block size: 0 until the host has prepared the plug-in.
        done (Answer()
                  .with ("sampleRate", processor.getSampleRate())
                  .with ("blockSize", processor.getBlockSize())
                  .with ("totalNumOutputChannels", processor.getTotalNumOutputChannels())
                  .with ("hostName", juce::String (juce::PluginHostType().getHostDescription()))
                  .with ("inPlugin", true));
    });

    table.add ("tovrinAppVersion", [] (const CallArgs&, Completion done) {
        // The version comes from a build-time definition, fixed for the whole build.
        done (Answer().with ("version", TOVRIN_VERSION_STRING));
    });
}
} // namespace tovrin::bridge
