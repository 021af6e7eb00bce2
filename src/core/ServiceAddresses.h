#pragma once

namespace tovrin::service
{
/** The maker's web service: the app the window loads, the presence report and the installer all
    live under this origin. Fixed at build time; tests that need a local service use their own seams. */
inline constexpr const char* origin = "https://tovrin.app";

/** The web app's built-in address (TOVRIN_URL overrides it when set and not empty). */
inline constexpr const char* appUrl = "https://tovrin.app/app";
} // namespace tovrin::service
