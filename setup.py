"""The Python package attainex, built by CMake with the system's compiler and
Debian's pybind11: pip install --no-build-isolation . (from here or python/)."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
# The one version, the CMake project's.
VERSION = re.search(r"project\(Attainex VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text()).group(1)


class CMakeBuild(build_ext):
    """Builds the compiled part attainex._attainex with CMake, for this interpreter."""

    def build_extension(self, ext):
        # ATTAINEX_CMAKE_BUILD names a build tree of this interpreter's Python
        # to take the module from (scripts/check-install); else one is made.
        given = os.environ.get("ATTAINEX_CMAKE_BUILD")
        build = pathlib.Path(given).resolve() if given else pathlib.Path(self.build_temp).resolve() / "cmake"
        if not given:
            subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                            "-DATTAINEX_WITH_UI=OFF", "-DATTAINEX_WITH_BENCH=OFF",
                            "-DATTAINEX_WITH_TESTS=OFF",
                            f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "attainex_python", "attainex-cli"], check=True)
        built = next((build / "python" / "attainex").glob("_attainex*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(built, target)
        # The command-line tool rides inside the package; the attainex-cli
        # that pip puts on the PATH runs it (attainex/_cli.py).
        shutil.copy2(build / "src" / "attainex-cli", target.parent / "attainex-cli")


setup(
    version=VERSION,
    packages=["attainex"],
    package_data={"attainex": ["__init__.pyi", "py.typed"]},
    package_dir={"attainex": str((ROOT / "python" / "attainex").relative_to(pathlib.Path.cwd().resolve()))
                 if (ROOT / "python" / "attainex").is_relative_to(pathlib.Path.cwd().resolve())
                 else str(ROOT / "python" / "attainex")},
    ext_modules=[Extension("attainex._attainex", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Beside, not inside, the CMake build tree build/.
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
)
