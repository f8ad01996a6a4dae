"""Installs the build into a fresh prefix and imports the package from there, with nothing of
the build tree on the path: the installed extension must find the installed library.

    install_check.py <build dir> <interpreter>
"""

import os
import subprocess
import sys
import tempfile


def main(build, python):
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
        site = os.path.join(prefix, "lib", "python3", "dist-packages")
        env = {"PATH": os.environ.get("PATH", ""), "PYTHONPATH": site}
        code = ("import numpy as np, qzgui; "
                "idx, cmap = qzgui.vmquant(np.random.default_rng(0).random((8, 8, 3)), 4); "
                "assert idx.shape == (8, 8); print(qzgui.__file__)")
        out = subprocess.run([python, "-c", code], check=True, env=env, capture_output=True, text=True, cwd=prefix).stdout
        assert out.startswith(prefix), out
        maps = subprocess.run([python, "-c", "import qzgui, sys; print(open('/proc/self/maps').read())"],
                              check=True, env=env, capture_output=True, text=True, cwd=prefix).stdout
        libs = {line.split()[-1] for line in maps.splitlines() if "libqzgui.so" in line}
        assert libs and all(p.startswith(prefix) for p in libs), libs
    print("installed package imports from its prefix")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
