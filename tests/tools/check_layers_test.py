"""The layer checker against small trees made for each rule: one that keeps every rule passes, and
each kind of fault is found and named."""
import pathlib
import subprocess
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

    def Library(self, folder, name, source):
        """A static library made of one C++ source, as the build makes the tree's."""
        cpp = folder / (name + ".cpp")
        cpp.write_text(source)
        obj = folder / (name + ".o")
        archive = folder / ("lib" + name + ".a")
        subprocess.run(["c++", "-c", str(cpp), "-o", str(obj)], check=True)
        subprocess.run(["ar", "rcs", str(archive), str(obj)], check=True)
        return f"{name}={archive}"

    def test_symbols_of_a_higher_library_are_named(self):
        folder = pathlib.Path(self.Tree({}))
        device = "int Send() { return 1; }\n"
        app = "int Send();\nint Click() { return Send(); }\n"
        # The device layer reaching up for a handler the window defines.
        upward_device = "int Click();\nint Send() { return Click(); }\n"
        clean = [self.Library(folder, "updater_device", device),
                 self.Library(folder, "updater_app", app)]
        (folder / "up").mkdir()
        faulty = [self.Library(folder / "up", "updater_device", upward_device),
                  self.Library(folder / "up", "updater_app", app)]
        self.assertEqual(check_layers.UpwardSymbols(dict(i.split("=") for i in clean)), [])
        problems = check_layers.UpwardSymbols(dict(i.split("=") for i in faulty))
        self.assertEqual(len(problems), 1)
        self.assertIn("updater_device uses Click(), defined in updater_app", problems[0])
        sys.argv = ["check_layers.py"] + [a for i in faulty for a in ("--library", i)]
        self.assertEqual(check_layers.main(), 1)

    def test_a_library_without_a_level_is_named(self):
        folder = pathlib.Path(self.Tree({}))
        stray = self.Library(folder, "updater_stray", "int F() { return 0; }\n")
        self.assertEqual(check_layers.UpwardSymbols(dict([stray.split("=")])),
                         ["updater_stray has no level in cmake/library_levels.txt"])


if __name__ == "__main__":
    unittest.main()
