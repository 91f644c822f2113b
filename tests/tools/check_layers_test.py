"""The layer checker against small trees made for each rule: one that keeps every rule passes, and
each kind of fault is found and named."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
import check_layers  # noqa: E402


class CheckLayersTest(unittest.TestCase):
    def Tree(self, files):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        root = pathlib.Path(folder.name)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        return root

    def test_includes_downward_and_within_a_layer_pass(self):
        root = self.Tree({
            "device/a.h": "#pragma once\n#include <string>\n",
            "protocol/b.h": '#include "device/a.h"\n',
            "update/c.cpp": '#include "update/c.h"\n#include "protocol/b.h"\n',
            "update/c.h": '#include "platform/win/win_api.h"\n',
            "app/d.cpp": '#include "update/c.h"\n#include "device/a.h"\n',
        })
        self.assertEqual(check_layers.Check(root), [])

    def test_faults_are_named(self):
        cases = [
            ("an include of a higher layer",
             {"image/r.cpp": '#include "app/form1.h"\n', "app/form1.h": ""},
             ["image/r.cpp includes app/form1.h, which lies above it"]),
            ("an include of the top from the bottom, spaced as the preprocessor allows",
             {"device/x.cpp": '  #  include "update/y.h"\n', "update/y.h": ""},
             ["device/x.cpp includes update/y.h, which lies above it"]),
            ("headers of one layer including each other",
             {"protocol/a.h": '#include "protocol/b.h"\n', "protocol/b.h": '#include "protocol/a.h"\n'},
             ["included in a circle: protocol/a.h -> protocol/b.h -> protocol/a.h"]),
            ("a header including itself",
             {"app/s.h": '#include "app/s.h"\n'},
             ["included in a circle: app/s.h -> app/s.h"]),
            ("an include of a file that is not there",
             {"app/m.cpp": '#include "device/gone.h"\n', "device/here.h": ""},
             ["app/m.cpp includes device/gone.h, which does not exist"]),
            ("no file of the layers at all", {"sim/x.cpp": '#include "app/form1.h"\n'},
             None),
        ]
        for why, files, expected in cases:
            with self.subTest(why):
                root = self.Tree(files)
                problems = check_layers.Check(root)
                if expected is None:
                    self.assertEqual(len(problems), 1)
                    self.assertIn("no file of", problems[0])
                else:
                    self.assertEqual(problems, expected)

    def test_the_command_fails_on_a_fault_and_passes_a_clean_tree(self):
        clean = self.Tree({"device/a.h": "", "app/b.cpp": '#include "device/a.h"\n'})
        faulty = self.Tree({"device/a.cpp": '#include "app/b.h"\n', "app/b.h": ""})
        for root, status in ((clean, 0), (faulty, 1)):
            with self.subTest(str(root)):
                sys.argv = ["check_layers.py", "--root", str(root)]
                self.assertEqual(check_layers.main(), status)


if __name__ == "__main__":
    unittest.main()
