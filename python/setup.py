"""Builds lumq's extension from the library's own sources, so no installed liblumq is needed.

In the repository the sources are those of ../src and ../include; an sdist carries a copy of
them in csrc/, which a build from the sdist uses instead.
"""
import glob
import os
import shutil

from setuptools import Extension, setup
from setuptools.command.sdist import sdist

HERE = os.path.dirname(os.path.abspath(__file__))
# The library is these folders (the command's own, cli, is not part of it).
LAYERS = ["common", "dictionary", "prepare", "engine", "api"]


def source_root():
    shipped = os.path.join(HERE, "csrc")
    if os.path.isdir(shipped):
        return shipped
    return os.path.normpath(os.path.join(HERE, ".."))


def relative(path):
    # setuptools wants paths relative to the setup script.
    return os.path.relpath(path, HERE)


root = source_root()
library_sources = []
for layer in LAYERS:
    library_sources += sorted(glob.glob(os.path.join(root, "src", layer, "*.cpp")))
include_dirs = [os.path.join(root, "include")] + [os.path.join(root, "src", layer) for layer in LAYERS]


class sdist_with_library(sdist):
    """Copies the library's sources into the sdist, which has no ../ to reach them."""

    def make_release_tree(self, base_dir, files):
        # The library's files are named from here as ../src/...: they go to csrc/ instead.
        files = [name for name in files if not name.startswith("..")]
        super().make_release_tree(base_dir, files)
        if os.path.isdir(os.path.join(HERE, "csrc")):
            return
        target = os.path.join(base_dir, "csrc")
        shutil.copytree(os.path.join(root, "include"), os.path.join(target, "include"))
        for layer in LAYERS:
            shutil.copytree(
                os.path.join(root, "src", layer),
                os.path.join(target, "src", layer),
                ignore=shutil.ignore_patterns("CMakeLists.txt"),
            )
        shutil.copy(os.path.join(root, "LICENSE"), os.path.join(base_dir, "LICENSE"))


extension = Extension(
    "lumq._lumq",
    sources=[relative(os.path.join(HERE, "extension", "_lumqmodule.cpp"))] + [relative(s) for s in library_sources],
    include_dirs=include_dirs,
    language="c++",
    define_macros=[("Py_LIMITED_API", "0x030B0000")],
    extra_compile_args=["-std=c++20", "-O2", "-fvisibility=hidden", "-fno-semantic-interposition"]
    # A wheel carries no debug information (it would be most of its size); a distribution's
    # package keeps it, for its separate debug package.
    + ([] if os.environ.get("LUMQ_PYTHON_DEBUG_INFO") else ["-g0"]),
    py_limited_api=True,
)

setup(
    packages=["lumq"],
    package_data={"lumq": ["py.typed"]},
    include_package_data=False,
    ext_modules=[extension],
    cmdclass={"sdist": sdist_with_library},
)
