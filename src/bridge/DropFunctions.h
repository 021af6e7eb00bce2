#pragma once

#include "core/DropFiles.h"

#include <juce_core/juce_core.h>

namespace tovrin::bridge
{
/** The page's answer for a finished drop: {"ok": true, "path": ...} or {"ok": false, "error": ...}. */
juce::var dropAnswer (const drops::DropResult&);
} // namespace tovrin::bridge
