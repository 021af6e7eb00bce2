#pragma once

namespace tovrin::service
{
/** The maker's web service: the app the window loads, the presence report and the installer all
    live under this origin. Fixed at build time; tests that need a local service use their own seams. */
inline constexpr const char* origin = "https://tovrin.app";

/** The web app's built-in address (TOVRIN_URL overrides it when set and not empty). */
inline constexpr const char* appUrl = "https://tovrin.app/app";

/** The installer disk image the self-updater fetches. */
inline constexpr const char* installerUrl = "https://tovrin.app/download/mac";

/** The common name of the maker's own installer-signing certificate, as the system's package
    signature check prints it. The updater opens a package only when its signature names exactly
    this certificate, so a package signed by anyone else is refused. */
inline constexpr const char* installerCertificate = "Developer ID Installer: Tovrin Audio Ltd (T8V3R1N5QZ)";
} // namespace tovrin::service
