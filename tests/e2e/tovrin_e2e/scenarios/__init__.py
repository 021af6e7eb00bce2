"""Every scenario by name: each module's `scenario_<name>` functions."""

from . import audio, dawlink, desktop, lifecycle, loading, offlinepage, page

SCENARIOS = {name[len("scenario_"):]: f
             for module in (audio, dawlink, desktop, lifecycle, loading, offlinepage, page)
             for name, f in vars(module).items() if name.startswith("scenario_")}
