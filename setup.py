"""Builds the package's native module with the project's own CMake build.

The module links the tool's libraries (cli/) and the filter module, built
position-independent in a build folder of their own; nothing is compiled
twice over by setuptools. TAGTEXT_BUILD_JOBS sets the build's parallel jobs
(8 unless set).
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


class CMakeExtension(Extension):
    def __init__(self, name: str) -> None:
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        build = Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        configure = [
            "cmake",
            "-S",
            str(ROOT),
            "-B",
            str(build),
            "-G",
            "Ninja",
            "-DCMAKE_BUILD_TYPE=Release",
            "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DTAGTEXT_BUILD_PYTHON=ON",
            "-DTAGTEXT_BUILD_TESTS=OFF",
        ]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("TAGTEXT_BUILD_JOBS", "8")
        subprocess.run(["cmake", "--build", str(build), "--target", "_tagtext", "-j", jobs], check=True)
        built = next((build / "python").glob("_tagtext*.so"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(ext_modules=[CMakeExtension("tagtext._tagtext")], cmdclass={"build_ext": CMakeBuild})
