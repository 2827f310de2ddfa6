"""The set-up scripts: the package check installs only what is missing and,
once everything is in place, asks dpkg once and never starts apt-get.
Needs KODREL_SOURCE_DIR.
"""
import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("KODREL_SOURCE_DIR", "")


class PackageCheck(unittest.TestCase):
    """kodrel_install_packages, with apt-get, sudo and dpkg-query replaced by
    stand-ins that write down each call (dpkg-query then runs the real one)."""

    def setUp(self):
        if not SOURCE or not shutil.which("dpkg-query"):
            self.skipTest("needs KODREL_SOURCE_DIR and dpkg")
        self.folder = tempfile.mkdtemp(prefix="kodrel-scripts-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.calls = os.path.join(self.folder, "calls")
        real_query = shutil.which("dpkg-query")
        stand_ins = {
            "apt-get": 'echo "apt-get $*" >> "$CALLS"',
            "sudo": 'echo "sudo $*" >> "$CALLS"; "$@"',
            "dpkg-query": f'echo "dpkg-query" >> "$CALLS"; exec {real_query} "$@"',
        }
        for name, body in stand_ins.items():
            path = os.path.join(self.folder, name)
            with open(path, "w") as file:
                file.write(f"#!/bin/sh\n{body}\n")
            os.chmod(path, 0o755)

    def install(self, *packages):
        script = f'set -euo pipefail; source "{SOURCE}/scripts/packages.sh"; kodrel_install_packages "$@"'
        env = dict(os.environ, PATH=f"{self.folder}:{os.environ['PATH']}", CALLS=self.calls)
        result = subprocess.run(["bash", "-c", script, "check", *packages], env=env, capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.calls) as file:
            return file.read().splitlines()

    def installed_packages(self):
        listing = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}${Package}\n", "bash", "coreutils",
                                  "dpkg"], capture_output=True, text=True).stdout
        return [line.split()[1] for line in listing.splitlines() if line.startswith("ii")]

    def test_everything_in_place_costs_one_query_and_no_package_manager(self):
        present = self.installed_packages()
        self.assertTrue(present)
        self.assertEqual(self.install(*present), ["dpkg-query"])

    def test_only_the_missing_packages_are_installed(self):
        present = self.installed_packages()
        calls = self.install(*present, "kodrel-no-such-package")
        installs = [call for call in calls if call.startswith("apt-get install")]
        self.assertEqual(len(installs), 1, calls)
        self.assertTrue(installs[0].endswith(" kodrel-no-such-package"), installs[0])
        for package in present:
            self.assertNotIn(f" {package} ", installs[0] + " ")


if __name__ == "__main__":
    unittest.main()
