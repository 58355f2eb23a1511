#!/usr/bin/env python3
"""fimbrel --json on the demo device set: every document is one JSON value on
standard output that its schema accepts, and its fields agree with the text
that the same run printed on standard error."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import jsonschema

BIN, SCHEMAS, DEVICES = (os.path.abspath(a) for a in sys.argv[1:4])
del sys.argv[1:4]
FIMBREL = os.path.join(BIN, "fimbrel")
FIRMWARE = ["-p", os.path.join(BIN, "firmware")]
# The drives that updates and autock go through; short waits after each image.
QUICK_SECTIONS = ("OrvandelUltrium2", "BelmarkUltrium1")


def profile_sections(path):
    """The sample profile as (name, lines) per section; name None before the first."""
    sections, name, lines = [], None, []
    with open(path) as f:
        for line in f:
            if line.startswith("["):
                sections.append((name, lines))
                name, lines = line.strip()[1:-1], []
            lines.append(line)
    sections.append((name, lines))
    return sections


def load_schemas():
    store = {}
    for name in os.listdir(SCHEMAS):
        if name.startswith("fimbrel-") and name.endswith(".json"):
            with open(os.path.join(SCHEMAS, name)) as f:
                schema = json.load(f)
            jsonschema.Draft7Validator.check_schema(schema)
            store[schema["$id"]] = schema
    return store


STORE = load_schemas()


def validate(document, kind):
    schema = STORE["urn:fimbrel:" + kind]
    resolver = jsonschema.RefResolver.from_schema(schema, store=STORE)
    errors = list(jsonschema.Draft7Validator(schema, resolver=resolver).iter_errors(document))
    if errors:
        raise AssertionError("%s: %s" % (kind, "; ".join(e.message for e in errors[:5])))


class DemoSet(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="fimbrel_json.")
        self.devices = os.path.join(self.work, "demo.devices")
        # Drives that restart at once and move data without a rate limit: the
        # runs test what is printed, not how long a drive takes.
        with open(DEVICES) as source, open(self.devices, "w") as copy:
            for line in source:
                key = line.split("=", 1)[0].strip()
                if key == "data-rate":
                    continue
                copy.write("restart-seconds = 1\n" if key == "restart-seconds" else line)
        # The sample profile, with a one-second final delay for the drives
        # updated here, and a reduced one whose simulated devices are those drives.
        sections = profile_sections(os.path.join(BIN, "fimbrel.ini"))
        self.profile = os.path.join(self.work, "fimbrel.ini")
        self.quick_profile = os.path.join(self.work, "quick.ini")
        with open(self.profile, "w") as full, open(self.quick_profile, "w") as quick:
            for name, lines in sections:
                if name in QUICK_SECTIONS:
                    lines = lines[:1] + ["UpdateSeconds=1\n"] + lines[1:]
                full.writelines(lines)
                if name is None or name in QUICK_SECTIONS or not name[0].isupper():
                    quick.writelines(l for l in lines if not re.match(r"devices\d+=", l) or
                                     l.split("=", 1)[1].strip() in QUICK_SECTIONS + ("EndOfDevices",))

    def tearDown(self):
        shutil.rmtree(self.work)

    def run_fimbrel(self, *words, profile=None):
        env = dict(os.environ, SCSI_HOSTS="emulated:" + self.devices)
        options = ["-i", profile or self.profile, *FIRMWARE]
        done = subprocess.run([FIMBREL, *words, *options], cwd=self.work, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, errors="replace", timeout=300)
        return done

    def document(self, kind, *words, profile=None):
        done = self.run_fimbrel(*words, "--json", profile=profile)
        try:
            document = json.loads(done.stdout)
        except ValueError as e:
            self.fail("%s: standard output is not one JSON document (%s):\n%s" % (words, e, done.stdout[:500]))
        validate(document, kind)
        self.assertEqual(document["exit_code"], done.returncode, words)
        return document, done.stderr

    def test_status_fields_agree_with_status_lines(self):
        for command in ("status", "statussim"):
            with self.subTest(command=command):
                document, text = self.document("status", command, "-r")
                lines = [l[len("##Device="):].split(",") for l in text.splitlines() if l.startswith("##Device=")]
                devices = document["devices"]
                self.assertTrue(devices)
                self.assertEqual(len(lines), len(devices))
                for fields, dev in zip(lines, devices):
                    vendor_product = (dev["vendor"].ljust(8) + dev["product"].ljust(16))[:24]
                    expected = [dev["address"], dev["type"], vendor_product, dev["revision"].ljust(4)[:4],
                                dev["current_revision"], dev["new_version"], str(dev["state"]), dev["state_name"]]
                    self.assertEqual(fields, expected)
                counts = {m.group(1): int(m.group(2)) for m in re.finditer(r"^##FwState(\w+)=(\d+)$", text, re.M)}
                self.assertEqual(counts, document["fw_state_counts"])
                self.assertEqual(sum(counts.values()), len(devices))

    def test_list_and_scan_name_every_device_of_the_text(self):
        for command, kind in (("list", "list"), ("listsim", "list"), ("scan", "scan")):
            with self.subTest(command=command):
                document, text = self.document(kind, command)
                self.assertTrue(document["devices"])
                for dev in document["devices"]:
                    identity = "%-8s %-16s %-4s" % (dev["vendor"], dev["product"], dev["revision"])
                    self.assertIn(identity, text)
                    if kind == "list":
                        self.assertIn("%3d %-15s %s" % (dev["number"], dev["address"], identity), text)
                        self.assertIn("%s %s" % (dev["type"], dev["serial"]), text)
                        if dev["oem_code"] is not None:
                            self.assertIn(": %s\n" % dev["oem_code"], text)

    def test_inquiry_data_is_what_the_dump_shows(self):
        document, text = self.document("inquiry", "inquiry")
        dumps = []   # one list per "Inquiry:" or "VPD page" block, the bytes its dump lines show
        for line in text.splitlines():
            if line == "Inquiry:" or line.startswith("VPD page 0x"):
                dumps.append("")
            elif dumps and re.match(r"^ *[0-9a-f]+: ", line):
                dumps[-1] += "".join(line.split(": ", 1)[1][:51].split()).lower()
        shown = []
        for dev in document["devices"]:
            self.assertIsNotNone(dev["inquiry"], dev["address"])
            shown.append(dev["inquiry"])
            shown.extend(page["data"] for page in dev["vpd_pages"])
            self.assertEqual([p["page"] for p in dev["vpd_pages"]][:1], [0])
        self.assertEqual(shown, dumps)

    def test_autock_outcomes_agree_with_the_last_list(self):
        document, text = self.document("autoupdate", "autock", "-c", profile=self.quick_profile)
        self.assertTrue(document["simulate"])
        self.assertEqual(len(document["devices"]), len(QUICK_SECTIONS))
        self.assertEqual(document["summary_code"], document["exit_code"])
        self.assertEqual(document["updates"], len(document["devices"]))
        for dev in document["devices"]:
            self.assertEqual(dev["outcome"], "updated")
            pattern = r"^ *%d %s .*%s$" % (dev["number"], re.escape(dev["address"]), re.escape(dev["outcome_name"]))
            self.assertRegex(text, re.compile(pattern, re.M))

    def test_update_names_device_file_and_outcome(self):
        cases = [  # command words, exit code, outcome, device number, revision before, after
            (["update", "-f", "l2u_1390.img", "-t", "1"], 0, "updated", 1, "1380", "1390"),
            (["updatesim", "-f", "l2u_1390.img", "-t", "1"], 0, "updated", 1, None, None),
            (["update", "-f", "l2u_1390.img", "-t", "0"], 4, "failed", 0, None, None),   # another model's image
            (["updatesim", "-t", "1"], 5, "cancelled", None, None, None),   # the dialogue, no operator
        ]
        for words, code, outcome, number, before, after in cases:
            with self.subTest(words=words):
                document, text = self.document("update", *words)
                self.assertEqual((document["exit_code"], document["outcome"]), (code, outcome), text)
                self.assertEqual(document["command"], words[0])
                if number is None:
                    self.assertIsNone(document["device"])
                    continue
                dev = document["device"]
                self.assertEqual(dev["number"], number)
                self.assertIn("Device %d at %s: " % (number, dev["address"]), text)
                self.assertEqual(document["file"], "l2u_1390.img")
                self.assertEqual(document["path"], os.path.join(BIN, "firmware", "l2u_1390.img"))
                if before is not None:
                    self.assertEqual(document["revision_before_update"], before)
                    self.assertEqual(dev["revision"], after)
                    self.assertTrue(document["new_identity"].endswith(after))

    def test_failures_still_give_one_document_or_refuse_the_option(self):
        cases = [  # words, exit code, document expected
            (["update", "-f", "nosuch.img", "-t", "1", "--json"], 4, True),
            (["status", "-t", "x", "--json"], 4, True),
            (["status", "--json", "--json"], 4, True),
            (["ver", "--json"], 4, False),
            (["updatealg_list", "--json"], 4, False),
        ]
        for words, code, has_document in cases:
            with self.subTest(words=words):
                done = self.run_fimbrel(*words)
                self.assertEqual(done.returncode, code)
                if has_document:
                    document = json.loads(done.stdout)
                    self.assertEqual(document["exit_code"], code)
                    self.assertTrue(done.stderr.strip())
                else:
                    self.assertIn("--json", done.stdout + done.stderr)

    def test_without_json_the_status_lines_stay_on_standard_output(self):
        done = self.run_fimbrel("status", "-r")
        self.assertEqual(done.returncode, 0)
        self.assertTrue(done.stdout.startswith("##Fimbrel_status=1\n"))
        self.assertNotIn("{", done.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
