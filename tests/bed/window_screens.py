"""Which screen a window on an X display shows, or a picture of one (a PNG file such as a
screenshot of the updater page's form, at any scale), told from its pictures alone.

Each screen is drawn from the window's pictures: the background, a scene (one of several frames
for the animated screens) and a banner at its place. The expected pictures are composed once with
ImageMagick from resources/pictures and the places the window description gives; a photograph of
the window is then matched against each, at a reduced size, and the nearest names the screen.
The native controls (the Update button, the progress bar) cover too little to change the match.
"""

import re
import subprocess
from pathlib import Path

# Width and height the photographs and the expected pictures are compared at.
SIZE = (80, 60)

# The pictures of each screen: the background, then (picture, left, top) over it.
SCREENS = {
    "no-device": [[("Image%d" % n, 0, 0)] for n in (2, 3, 4, 5)],
    "controller": [[("Image18", 0, 0)]],
    "ready": [[("Image6", 0, 0), ("Image14", 0, 426)]],
    "updating": [[("Image%d" % n, 0, 0), ("Image15", 160, 420)] for n in (6, 7, 8, 9, 10)],
    "success": [[("Image11", 0, 0), ("Image16", 200, 395)]],
    "failure": [[("Image12", 0, 0), ("Image17", 232, 407)]],
}

# A photograph farther than this from every expected picture (mean difference of a colour
# channel, 0-255) shows no screen yet (a window still being drawn).
UNKNOWN_ABOVE = 3.0


def _pixels(command):
    return subprocess.run(command, check=True, capture_output=True).stdout


def _reduced(source_args):
    width, height = SIZE
    return _pixels(["convert", *source_args, "-resize", "%dx%d!" % (width, height),
                    "-depth", "8", "rgb:-"])


class ScreenReader:
    """Composes the expected pictures once, then names the screen of a window."""

    def __init__(self, pictures_dir):
        pictures = Path(pictures_dir)
        self.expected = []  # (screen, pixels)
        for screen, variants in SCREENS.items():
            for layers in variants:
                args = [str(pictures / "Image1.png")]
                for name, left, top in layers:
                    args += [str(pictures / (name + ".png")), "-geometry",
                             "+%d+%d" % (left, top), "-composite"]
                self.expected.append((screen, _reduced(args)))

    @staticmethod
    def _distance(a, b):
        return sum(abs(x - y) for x, y in zip(a, b)) / len(a)

    def classify_pixels(self, pixels):
        """(screen, distance) of the nearest expected picture; screen None when none is near."""
        best = min((self._distance(pixels, expected), screen)
                   for screen, expected in self.expected)
        distance, screen = best
        return (screen if distance <= UNKNOWN_ABOVE else None), distance

    def classify_file(self, path):
        """(screen, distance) of a picture file of the form's client area, whatever its size (a
        screenshot at a device pixel ratio of 2 is twice the window's)."""
        return self.classify_pixels(_reduced([str(path)]))

    def classify_window(self, display_env, window_id):
        """Photographs the window (its client area) and names its screen: (screen, distance,
        photograph). The photograph is an uncompressed PPM, quick to take and to read, so that a
        screen shown for a few seconds is caught even on a busy machine; save_photograph keeps
        one as PNG."""
        shot = _pixels(["import", "-window", window_id, "ppm:-"])
        width, height = SIZE
        pixels = subprocess.run(
            ["convert", "ppm:-", "-resize", "%dx%d!" % (width, height), "-depth", "8", "rgb:-"],
            input=shot, check=True, capture_output=True, env=display_env).stdout
        screen, distance = self.classify_pixels(pixels)
        return screen, distance, shot

    @staticmethod
    def save_photograph(shot, path):
        subprocess.run(["convert", "ppm:-", "png:" + str(path)], input=shot, check=True)


def find_window(class_name):
    """The id of the top-level window captioned "updater" of the given X class, or None."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    pattern = re.compile(r'^\s*(0x[0-9a-f]+) "updater": \("%s"' % re.escape(class_name))
    for line in tree.splitlines():
        match = pattern.match(line)
        if match and "640x480" in line:
            return match.group(1)
    return None
