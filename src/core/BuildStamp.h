#pragma once

namespace tovrin
{
/** The one log line of the plug-in, fixed at build time:
    tovrin_build_stamp|v<version>|git:<12 hex>|<UTC ISO 8601 time>|production */
const char* buildStampLine() noexcept;
} // namespace tovrin
