"""pip install --no-build-isolation . from python/: the repository's setup.py."""

import pathlib
import runpy

runpy.run_path(str(pathlib.Path(__file__).resolve().parent.parent / "setup.py"), run_name="__main__")
