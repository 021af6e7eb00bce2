#pragma once

#include "osc/OscBridge.h"

namespace tovrin::bridge
{
/** The song model as the page reads it: empty before any reply, else a header, tempo, signature,
    transport and the numbered track names, each line ended by a line feed. */
juce::String projectStateText (const OscBridge::SongModel& model);
} // namespace tovrin::bridge
