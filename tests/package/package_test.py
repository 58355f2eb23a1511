#!/usr/bin/env python3
"""The package as a user gets it: the .deb unpacked into a scratch root runs
fimbrel and quellan-cli on the demo device set, and each manual page renders
and names exactly the options of its program's --help."""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD, DEVICES = (os.path.abspath(a) for a in sys.argv[1:3])
del sys.argv[1:3]
BIN = os.path.join(BUILD, "bin")
PROGRAMS = {  # manual page: help command
    "fimbrel": ["fimbrel", "help"],
    "quellan-cli": ["quellan-cli", "--help"],
    "quellan": ["quellan", "--help"],
}


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, errors="replace", stdin=subprocess.DEVNULL,
                          timeout=600, **kwargs)


class InstalledPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="qf_package.")
        built = run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                     "-B", os.path.join(cls.work, "out")])
        assert built.returncode == 0, built.stdout + built.stderr
        debs = glob.glob(os.path.join(cls.work, "out", "*.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]
        cls.root = os.path.join(cls.work, "root")
        unpacked = run(["dpkg-deb", "-x", cls.deb, cls.root])
        assert unpacked.returncode == 0, unpacked.stderr
        cls.devices = os.path.join(cls.work, "demo.devices")
        shutil.copy(DEVICES, cls.devices)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def installed(self, *words, os_kind=None):
        env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "SCSI_HOSTS_OS")}
        env["SCSI_HOSTS"] = "emulated:" + self.devices
        if os_kind:
            env["SCSI_HOSTS_OS"] = os_kind
        return run([os.path.join(self.root, "usr", "bin", words[0]), *words[1:]], env=env, cwd=self.work)

    def test_layout(self):
        for path in ["usr/bin/fimbrel", "usr/bin/quellan-cli", "usr/lib/libplatform.so", "usr/lib/libwnaspi32.so",
                     "usr/share/fimbrel/fimbrel.msg", "usr/share/fimbrel/fimbrel.ini",
                     "usr/share/man/man1/fimbrel.1", "usr/share/man/man1/quellan-cli.1"]:
            self.assertTrue(os.path.exists(os.path.join(self.root, path)), path)
        fields = run(["dpkg-deb", "-f", self.deb, "Package", "Depends"]).stdout
        self.assertIn("Package: quellan-fimbrel", fields)
        self.assertIn("libc6", fields)

    def test_programs_run_from_the_root(self):
        # The catalog comes from share/, the libraries from lib/: nothing of the build tree.
        profile = os.path.join(self.root, "usr/share/fimbrel/fimbrel.ini")
        cases = [  # words, SCSI_HOSTS_OS, text expected on standard output
            (["fimbrel", "ver"], None, "1.08.20"),
            (["quellan-cli", "list"], None, "DS41234"),
            (["quellan-cli", "list"], "win9x", "DS41234"),   # through the installed libwnaspi32
            (["fimbrel", "status", "-r", "-i", profile], None, "##Fimbrel_status=1"),
        ]
        for words, os_kind, expected in cases:
            with self.subTest(words=words, os=os_kind):
                done = self.installed(*words, os_kind=os_kind)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertIn(expected, done.stdout)


def option_words(text):
    return set(re.findall(r"(?<![\w\-])--?[A-Za-z][\w\-]*", text))


def help_section(rendered):
    """The lines of a rendered page after its "The text of ..." line, up to the next heading."""
    lines = rendered.split("The text of", 1)[1].splitlines()[1:]
    end = next((i for i, line in enumerate(lines) if re.match(r"^[A-Z][A-Z ]+$", line)), len(lines))
    return "\n".join(lines[:end])


class ManualPages(unittest.TestCase):
    def render(self, page):
        env = dict(os.environ, LC_ALL="C", MANWIDTH="100", MAN_DISABLE_SECCOMP="1", MANROFFOPT="-ww")
        if shutil.which("man"):
            return run(["man", "-l", page], env=env)
        return run(["groff", "-man", "-Tascii", "-ww", "-P-cbou", page], env=env)

    def test_each_page_renders_with_the_options_of_its_help(self):
        pages = sorted(glob.glob(os.path.join(BUILD, "man", "*.1")))
        self.assertIn("fimbrel.1", [os.path.basename(p) for p in pages])
        for page in pages:
            name = os.path.basename(page)[:-2]
            with self.subTest(page=name):
                rendered = self.render(page)
                self.assertEqual(rendered.returncode, 0, rendered.stderr)
                self.assertEqual(rendered.stderr.strip(), "")
                self.assertIn("NAME", rendered.stdout)
                env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
                program, *args = PROGRAMS[name]
                help_text = run([os.path.join(BIN, program), *args], env=env).stdout
                self.assertTrue(option_words(help_text))
                self.assertEqual(option_words(help_section(rendered.stdout)), option_words(help_text))


if __name__ == "__main__":
    unittest.main(verbosity=2)
