"""The installed tree: `cmake --install` into a staging folder puts every file
where it belongs, the desktop entry is valid and starts the launcher, the
launcher prepares the user's data folder with the logo and runs the program
there, and the Debian package holds the same tree with computed dependencies
and no lintian error. Needs KODREL_BUILD_DIR, KODREL_SOURCE_DIR, KODREL_VERSION,
CMAKE and CPACK.
"""
import configparser
import gzip
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

BUILD = os.environ.get("KODREL_BUILD_DIR", "")
SOURCE = os.environ.get("KODREL_SOURCE_DIR", "")
VERSION = os.environ.get("KODREL_VERSION", "")
CMAKE = os.environ.get("CMAKE", "cmake")
CPACK = os.environ.get("CPACK", "cpack")
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def read(path):
    with open(path, "rb") as file:
        return file.read()


def png_size(path):
    data = read(path)
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


STAGE = ""  # the staging folder the build is installed into, with the prefix /usr


def setUpModule():
    global STAGE
    if not BUILD or not SOURCE:
        raise unittest.SkipTest("KODREL_BUILD_DIR and KODREL_SOURCE_DIR are not set")
    STAGE = tempfile.mkdtemp(prefix="kodrel-install-")
    subprocess.run([CMAKE, "--install", BUILD, "--prefix", "/usr"], check=True, capture_output=True,
                   env=dict(os.environ, DESTDIR=STAGE))


def tearDownModule():
    if STAGE:
        shutil.rmtree(STAGE, ignore_errors=True)


def installed(relative):
    return os.path.join(STAGE, "usr", relative)


def files_below(root):
    """Every file and link below root, as paths relative to root."""
    found = set()
    for folder, _, files in os.walk(root):
        found |= {os.path.relpath(os.path.join(folder, name), root) for name in files}
    return found


class InstalledTree(unittest.TestCase):

    def test_every_file_is_where_it_belongs_and_nothing_else_is_installed(self):
        expected = {
            "bin/kodrel", "bin/kodrel-start", "lib/kodrel/kodrel-printing.so", "share/kodrel/logo.gif",
            "share/applications/kodrel.desktop",
            "share/man/man1/kodrel.1.gz", "share/man/man1/kodrel-start.1.gz",
            "share/doc/kodrel/copyright", "share/doc/kodrel/changelog.gz",
        } | {f"share/icons/hicolor/{size}x{size}/apps/kodrel.png" for size in ICON_SIZES}
        self.assertEqual(files_below(STAGE), {"usr/" + name for name in expected})

        for program in ("bin/kodrel", "bin/kodrel-start"):
            self.assertEqual(os.stat(installed(program)).st_mode & 0o777, 0o755, program)
        self.assertEqual(read(installed("share/kodrel/logo.gif")), read(os.path.join(SOURCE, "assets/logo.gif")))
        for size in ICON_SIZES:
            with self.subTest(size=size):
                self.assertEqual(png_size(installed(f"share/icons/hicolor/{size}x{size}/apps/kodrel.png")),
                                 (size, size))

    def test_manual_page_and_changelog_are_compressed_and_current(self):
        page = gzip.decompress(read(installed("share/man/man1/kodrel.1.gz"))).decode()
        self.assertIn(f'.TH KODREL 1 "" "Kodrel {VERSION}"', page)
        self.assertNotIn("@", page, "a build value is left out of the manual page")
        self.assertEqual(os.readlink(installed("share/man/man1/kodrel-start.1.gz")), "kodrel.1.gz")
        changelog = gzip.decompress(read(installed("share/doc/kodrel/changelog.gz"))).decode()
        self.assertTrue(changelog.startswith(f"kodrel ({VERSION}) "), "the changelog has no entry for " + VERSION)

    def test_desktop_entry_names_categories_and_command(self):
        entry_path = installed("share/applications/kodrel.desktop")
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(entry_path, encoding="utf-8")
        entry = parser["Desktop Entry"]
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], "Kodrel")
        self.assertEqual(entry["Name[ru]"], "Кодрел")
        self.assertEqual(set(entry["Categories"].rstrip(";").split(";")), {"Office", "Database"})
        self.assertEqual(entry["Exec"], "kodrel-start")
        self.assertTrue(os.access(installed("bin/" + entry["Exec"]), os.X_OK))
        self.assertEqual(entry["Icon"], "kodrel")
        validator = shutil.which("desktop-file-validate")
        if validator is None:
            print("desktop-file-validate is not installed: the entry is not validated", file=sys.stderr)
            return
        result = subprocess.run([validator, entry_path], capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))


class Launcher(unittest.TestCase):
    """The installed launcher, with the installed program running a switch that ends it at once."""

    def setUp(self):
        self.logo = read(installed("share/kodrel/logo.gif"))
        self.home = tempfile.mkdtemp(prefix="kodrel-home-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.elsewhere = os.path.join(self.home, "elsewhere")
        os.mkdir(self.elsewhere)

    def launch(self, *arguments, **environment):
        env = {name: value for name, value in os.environ.items()
               if not name.startswith("KODREL_") and name not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env.update(HOME=self.home, QT_QPA_PLATFORM="offscreen")
        env.update(environment)
        env = {name: value for name, value in env.items() if value is not None}
        return subprocess.run([installed("bin/kodrel-start"), *arguments], cwd=self.elsewhere, env=env, capture_output=True,
                              text=True, timeout=60)

    def test_first_start_prepares_the_data_folder_and_runs_there(self):
        for own_folder in (None, "own/data"):
            with self.subTest(KODREL_DATA=own_folder):
                data = os.path.join(self.home, own_folder or ".local/share/kodrel")
                result = self.launch("reset", **({"KODREL_DATA": data} if own_folder else {}))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read(os.path.join(data, "logo.gif")), self.logo)
                # The switch wrote its settings file in the data folder, not where the launcher was started.
                self.assertTrue(os.path.isfile(os.path.join(data, "config.cfg")))
                self.assertEqual(os.listdir(self.elsewhere), [])
                self.assertEqual(sorted(name for name in os.listdir(data) if name.startswith(".")), [])

    def test_an_existing_logo_is_kept(self):
        data = os.path.join(self.home, "data")
        os.mkdir(data)
        with open(os.path.join(data, "logo.gif"), "wb") as file:
            file.write(b"the user's own logo")
        result = self.launch("reset", KODREL_DATA=data)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(os.path.join(data, "logo.gif")), b"the user's own logo")

    def test_a_switch_needs_no_display(self):
        data = os.path.join(self.home, "data")
        result = self.launch("reset", QT_QPA_PLATFORM=None, KODREL_DATA=data)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.isfile(os.path.join(data, "config.cfg")))

    def test_failures_are_explained_and_touch_nothing(self):
        blocker = os.path.join(self.home, "a-file")
        with open(blocker, "w") as file:
            file.write("not a folder")
        cases = [
            ("no display", (), {"QT_QPA_PLATFORM": None, "KODREL_DATA": os.path.join(self.home, "data")},
             "no display to show it on"),
            ("data folder cannot be made", ("reset",), {"KODREL_DATA": os.path.join(blocker, "data")},
             "Kodrel cannot start: its data folder"),
        ]
        for name, arguments, environment, message in cases:
            with self.subTest(name):
                result = self.launch(*arguments, **environment)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertEqual(sorted(os.listdir(self.home)), ["a-file", "elsewhere"])
                self.assertEqual(os.listdir(self.elsewhere), [])


class DebianPackage(unittest.TestCase):
    def test_package_holds_the_installed_tree_with_computed_dependencies_and_no_lintian_error(self):
        for tool in ("dpkg-deb", "dpkg-shlibdeps"):
            if shutil.which(tool) is None:
                self.skipTest(tool + " is not installed: the Debian package is not built")
        with tempfile.TemporaryDirectory(prefix="kodrel-deb-") as folder:
            made = subprocess.run([CPACK, "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "DEB",
                                   "-B", folder], capture_output=True, text=True)
            self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
            packages = [name for name in os.listdir(folder) if name.endswith(".deb")]
            self.assertEqual(len(packages), 1, packages)
            package = os.path.join(folder, packages[0])

            fields = subprocess.run(["dpkg-deb", "--field", package], capture_output=True, text=True,
                                    check=True).stdout
            control = dict(line.split(": ", 1) for line in fields.splitlines() if ": " in line and line[0] != " ")
            self.assertEqual((control["Package"], control["Version"], control["Section"]), ("kodrel", VERSION, "misc"))
            # dpkg-shlibdeps found the libraries the program links; the face the windows are laid out for
            # is needed as well, not only recommended.
            depends = {item.split()[0] for item in control["Depends"].split(", ")}
            for needed in ("libqt6widgets6", "libqt6gui6", "libqt6core6", "libstdc++6", "libc6", "fonts-liberation"):
                self.assertIn(needed, depends)

            unpacked = os.path.join(folder, "tree")
            subprocess.run(["dpkg-deb", "--extract", package, unpacked], check=True)
            self.assertEqual(files_below(unpacked), files_below(STAGE))

            lintian = shutil.which("lintian")
            if lintian is None:
                print("lintian is not installed: the package is not checked with it", file=sys.stderr)
                return
            checked = subprocess.run([lintian, "--fail-on", "error", package], capture_output=True, text=True)
            self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)


    def test_a_changelog_without_an_entry_for_the_version_stops_the_package(self):
        if shutil.which("dpkg-shlibdeps") is None:
            self.skipTest("dpkg-shlibdeps is not installed: the Debian package is not built")
        with tempfile.TemporaryDirectory(prefix="kodrel-deb-") as folder:
            stale = os.path.join(folder, "changelog")
            with open(stale, "w") as file:
                file.write("kodrel (0.9) stable; urgency=medium\n\n  * An older version.\n\n"
                           " -- Velnor <velnor@example.org>  Tue, 15 Dec 2026 08:00:00 +0000\n")
            made = subprocess.run([CPACK, "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "DEB",
                                   "-B", folder, "-D", "CPACK_KODREL_CHANGELOG=" + stale],
                                  capture_output=True, text=True)
            self.assertNotEqual(made.returncode, 0, made.stdout)
            self.assertIn(f"is for version 0.9, not for {VERSION}", " ".join((made.stdout + made.stderr).split()))
            self.assertEqual([name for name in os.listdir(folder) if name.endswith(".deb")], [])


class Icons(unittest.TestCase):
    def test_committed_icons_are_the_generators_output(self):
        if not SOURCE:
            self.skipTest("KODREL_SOURCE_DIR is not set")
        if shutil.which("convert") is None:
            self.skipTest("ImageMagick is not installed: the icons are not compared with their generator")
        with tempfile.TemporaryDirectory(prefix="kodrel-icons-") as folder:
            subprocess.run([sys.executable, os.path.join(SOURCE, "tools/make_icons.py"),
                            os.path.join(SOURCE, "assets/logo.gif"), folder], check=True)
            for size in ICON_SIZES:
                with self.subTest(size=size):
                    name = f"kodrel-{size}.png"
                    self.assertEqual(read(os.path.join(folder, name)), read(os.path.join(SOURCE, "assets/icons", name)),
                                     name + " is stale: run tools/make_icons.py")


if __name__ == "__main__":
    unittest.main()
