"""The end-to-end driver's parts: the page's server, the host process, the X server's view, the stand-in
DAW, a scenario's session, and the scenarios themselves (in `scenarios`, grouped by what they prove)."""
