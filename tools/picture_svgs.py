#!/usr/bin/env python3
"""Writes the SVG sources of the window's pictures and icon from a few shared drawings.

Every scene is composed from the same pieces (controller, PC, link bars, badges) placed at the same
spots, so consecutive animation frames differ only in what the frame adds. Text is set in DejaVu Sans
so that rendering gives the same pixels wherever the font is installed.

Usage: picture_svgs.py <pictures-dir> <icon-dir>
"""

import os
import sys

FONT = "DejaVu Sans"

# Palette: a calm blue backdrop, light devices, green for the link and success, red for failure,
# yellow for the buttons the user has to hold.
BLUE_TOP = "#2b78cf"
BLUE_BOTTOM = "#1a4e98"
INK = "#1b2d4f"
BODY = "#f1f4f8"
BODY_EDGE = "#c3ccd8"
DARK = "#384457"
DARKER = "#252f3e"
KEY = "#d5dce6"
GREEN = "#34c263"
GREEN_DARK = "#23994a"
RED = "#e5484d"
RED_DARK = "#b8333a"
YELLOW = "#ffd233"
HALO = "#fff0a6"
AMBER = "#f59f1c"
SCREEN_TOP = "#7fd0ff"
SCREEN_BOTTOM = "#3c98e6"
SHADOW = "#0a2550"


def svg(width, height, body, defs=""):
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}">\n'
        f"<defs>{defs}</defs>\n{body}</svg>\n"
    )


def text(x, y, content, size, fill=INK, weight="normal", anchor="middle"):
    return (
        f'<text x="{x}" y="{y}" font-family="{FONT}" font-size="{size}" font-weight="{weight}" '
        f'fill="{fill}" text-anchor="{anchor}">{content}</text>\n'
    )


def group(transform, content):
    return f'<g transform="{transform}">\n{content}</g>\n'


def shadow(cx, cy, rx, ry):
    return f'<ellipse cx="{cx}" cy="{cy}" rx="{rx}" ry="{ry}" fill="{SHADOW}" opacity="0.28"/>\n'


# --- controller -----------------------------------------------------------------------------------
# Drawn around its own centre, 290 wide and about 165 high; the cable leaves at (0, -62).

CONTROLLER_BODY = (
    "M -70,-62 L 70,-62 C 105,-62 122,-45 128,-15 L 140,50 C 145,78 125,92 108,88 "
    "C 92,84 82,70 68,48 C 60,36 50,32 38,32 L -38,32 C -50,32 -60,36 -68,48 "
    "C -82,70 -92,84 -108,88 C -125,92 -145,78 -140,50 L -128,-15 C -122,-45 -105,-62 -70,-62 Z"
)
DPAD = (-84, -18)
LEFT_STICK = (-44, 14)
RIGHT_STICK = (44, 14)
FACE = (84, -18)


def controller(highlight=False):
    out = []
    # Shoulder buttons peek out behind the top edge.
    out.append(f'<rect x="-112" y="-74" width="62" height="22" rx="10" fill="{DARK}"/>')
    out.append(f'<rect x="50" y="-74" width="62" height="22" rx="10" fill="{DARK}"/>')
    out.append(
        f'<path d="{CONTROLLER_BODY}" fill="{BODY}" stroke="{BODY_EDGE}" stroke-width="3" '
        f'stroke-linejoin="round"/>'
    )
    # Direction pad: four arms around a hub, so the Right arm can be lit on its own.
    dx, dy = DPAD
    out.append(f'<circle cx="{dx}" cy="{dy}" r="33" fill="{KEY}"/>')
    if highlight:
        out.append(f'<circle cx="{dx + 17}" cy="{dy}" r="16" fill="{HALO}"/>')
    out.append(f'<rect x="{dx - 9}" y="{dy - 27}" width="18" height="54" rx="4" fill="{DARK}"/>')
    out.append(f'<rect x="{dx - 27}" y="{dy - 9}" width="54" height="18" rx="4" fill="{DARK}"/>')
    if highlight:
        out.append(
            f'<rect x="{dx + 7}" y="{dy - 9}" width="20" height="18" rx="4" fill="{YELLOW}" '
            f'stroke="#e0a800" stroke-width="2"/>'
        )
    out.append(f'<circle cx="{dx}" cy="{dy}" r="4" fill="{DARKER}" opacity="0.5"/>')
    # Face buttons: plain round keys, no symbols.
    fx, fy = FACE
    out.append(f'<circle cx="{fx}" cy="{fy}" r="33" fill="{KEY}"/>')
    for ox, oy in ((0, -18), (18, 0), (0, 18), (-18, 0)):
        out.append(f'<circle cx="{fx + ox}" cy="{fy + oy}" r="9.5" fill="{DARK}"/>')
    # Centre: two small pills and a status light.
    out.append(f'<rect x="-30" y="-44" width="18" height="7" rx="3.5" fill="{DARK}"/>')
    out.append(f'<rect x="12" y="-44" width="18" height="7" rx="3.5" fill="{DARK}"/>')
    out.append(f'<circle cx="0" cy="-22" r="7" fill="{KEY}" stroke="{BODY_EDGE}" stroke-width="2"/>')
    # Analog sticks.
    for (sx, sy), lit in ((LEFT_STICK, highlight), (RIGHT_STICK, False)):
        if lit:
            out.append(f'<circle cx="{sx}" cy="{sy}" r="31" fill="{HALO}"/>')
        out.append(f'<circle cx="{sx}" cy="{sy}" r="23" fill="{KEY}"/>')
        cap = YELLOW if lit else DARK
        ring = "#e0a800" if lit else DARKER
        out.append(f'<circle cx="{sx}" cy="{sy}" r="16" fill="{cap}" stroke="{ring}" stroke-width="2"/>')
        out.append(f'<circle cx="{sx}" cy="{sy}" r="9" fill="none" stroke="{ring}" '
                   f'stroke-width="2" opacity="0.6"/>')
    return "\n".join(out) + "\n"


def placed_controller(cx, cy, scale, highlight=False):
    return shadow(cx, cy + 92 * scale, 130 * scale, 12 * scale) + group(
        f"translate({cx} {cy}) scale({scale})", controller(highlight)
    )


# --- PC --------------------------------------------------------------------------------------------

def usb_port(x, y, w=30, h=12):
    """A USB-A socket with its tongue, top-left at x, y."""
    return (
        f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="2" fill="{DARKER}"/>\n'
        f'<rect x="{x + 4}" y="{y + 3}" width="{w - 8}" height="{h / 2 - 1}" rx="1" fill="#8795a8"/>\n'
    )


def tower(x, y, w, h, ports=None):
    """A desktop tower; ports is where the front USB sockets go (top-left) or None for the default."""
    out = [shadow(x + w / 2, y + h + 4, w * 0.7, 9)]
    out.append(f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="12" fill="#dde4ec" '
               f'stroke="{BODY_EDGE}" stroke-width="3"/>')
    inset = w * 0.14
    out.append(f'<rect x="{x + inset}" y="{y + inset}" width="{w - 2 * inset}" '
               f'height="{h - 2 * inset}" rx="7" fill="{BODY}"/>')
    # Drive bays.
    for i in range(2):
        by = y + inset + 12 + i * 18
        out.append(f'<rect x="{x + inset + 8}" y="{by}" width="{w - 2 * inset - 16}" height="11" '
                   f'rx="3" fill="{KEY}"/>')
    # Power button with its light.
    px, py = x + w / 2, y + inset + 66
    out.append(f'<circle cx="{px}" cy="{py}" r="{w * 0.09 + 4}" fill="{DARK}"/>')
    out.append(f'<circle cx="{px}" cy="{py}" r="{w * 0.09}" fill="none" stroke="{SCREEN_TOP}" '
               f'stroke-width="3"/>')
    # Front USB sockets.
    if ports is None:
        ports = (x + w / 2 - 15, y + inset + 96)
    port_x, port_y = ports
    out.append(usb_port(port_x, port_y))
    out.append(usb_port(port_x, port_y + 20))
    # Vent slots near the floor.
    for i in range(4):
        vy = y + h - inset - 14 - i * 10
        out.append(f'<rect x="{x + inset + 10}" y="{vy}" width="{w - 2 * inset - 20}" height="4" '
                   f'rx="2" fill="{KEY}"/>')
    return "\n".join(out) + "\n"


def monitor(x, y, w, h):
    out = [shadow(x + w / 2, y + h + 42, w * 0.32, 7)]
    # Stand and foot.
    out.append(f'<path d="M {x + w / 2 - 14},{y + h - 4} L {x + w / 2 + 14},{y + h - 4} '
               f'L {x + w / 2 + 20},{y + h + 34} L {x + w / 2 - 20},{y + h + 34} Z" fill="{DARK}"/>')
    out.append(f'<rect x="{x + w / 2 - 46}" y="{y + h + 30}" width="92" height="11" rx="5" '
               f'fill="{DARKER}"/>')
    out.append(f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="12" fill="{DARKER}"/>')
    out.append(f'<rect x="{x + 9}" y="{y + 9}" width="{w - 18}" height="{h - 18}" rx="5" '
               f'fill="url(#screen)"/>')
    # A window on the screen, for a touch of life.
    sx, sy, sw = x + 24, y + 24, w - 48
    out.append(f'<rect x="{sx}" y="{sy}" width="{sw}" height="{h - 48}" rx="5" fill="#ffffff" '
               f'opacity="0.9"/>')
    out.append(f'<rect x="{sx}" y="{sy}" width="{sw}" height="12" rx="5" fill="{BLUE_BOTTOM}"/>')
    out.append(f'<rect x="{sx}" y="{sy + 6}" width="{sw}" height="6" fill="{BLUE_BOTTOM}"/>')
    for i, frac in enumerate((0.8, 0.6, 0.7)):
        out.append(f'<rect x="{sx + 10}" y="{sy + 22 + i * 12}" width="{(sw - 20) * frac}" '
                   f'height="5" rx="2.5" fill="{KEY}"/>')
    return "\n".join(out) + "\n"


SCREEN_GRADIENT = (
    f'<linearGradient id="screen" x1="0" y1="0" x2="0" y2="1">'
    f'<stop offset="0" stop-color="{SCREEN_TOP}"/><stop offset="1" stop-color="{SCREEN_BOTTOM}"/>'
    f"</linearGradient>"
)


def desktop_pc():
    """Tower and monitor at the left of the link scenes."""
    return tower(30, 128, 84, 196, ports=(57, 226)) + monitor(126, 138, 180, 136)


# --- marks and arrows ------------------------------------------------------------------------------

def link_bars(count):
    """Up to four green bars between the PC and the controller, lit from the PC's side."""
    out = []
    for i in range(count):
        x = 323 + i * 21
        out.append(f'<rect x="{x}" y="190" width="13" height="56" rx="6.5" fill="{GREEN}" '
                   f'stroke="{GREEN_DARK}" stroke-width="2"/>')
    return "\n".join(out) + "\n"


def arrow(x, y, length, angle, colour=YELLOW):
    """A fat arrow whose tip is at x, y, pointing along angle degrees (0 = right, 90 = down)."""
    shape = (f"M 0,0 L -30,-26 L -30,-12 L {-length},-12 L {-length},12 L -30,12 L -30,26 Z")
    return (
        f'<g transform="translate({x} {y}) rotate({angle})">'
        f'<path d="{shape}" fill="{colour}" stroke="#d69a00" stroke-width="3" '
        f'stroke-linejoin="round"/></g>\n'
    )


def badge(cx, cy, r, colour, edge, mark):
    return (
        f'<circle cx="{cx}" cy="{cy}" r="{r + 6}" fill="#ffffff"/>\n'
        f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{colour}" stroke="{edge}" stroke-width="3"/>\n'
        f'<g transform="translate({cx} {cy}) scale({r / 40})">{mark}</g>\n'
    )


CHECK = ('<path d="M -19,1 L -6,15 L 20,-14" fill="none" stroke="#ffffff" stroke-width="10" '
         'stroke-linecap="round" stroke-linejoin="round"/>')
CROSS = ('<path d="M -15,-15 L 15,15 M 15,-15 L -15,15" fill="none" stroke="#ffffff" '
         'stroke-width="10" stroke-linecap="round"/>')


def usb_plug(x, y, cable_to):
    """A USB-A plug pointing up with its tip at x, y, and a cable running to cable_to."""
    tx, ty = cable_to
    return (
        f'<path d="M {x},{y + 52} C {x},{y + 106} {x + 128},{y + 106} {x + 146},{y + 24} '
        f'C {x + 160},{y - 46} {x + 178},{ty - 47} {tx - 56},{ty - 47} '
        f'C {tx - 16},{ty - 48} {tx},{ty - 28} {tx},{ty}" fill="none" stroke="{DARKER}" stroke-width="7" '
        f'stroke-linecap="round"/>\n'
        f'<rect x="{x - 7}" y="{y + 38}" width="14" height="16" rx="4" fill="{DARKER}"/>\n'
        f'<rect x="{x - 17}" y="{y + 14}" width="34" height="28" rx="6" fill="{DARK}"/>\n'
        f'<rect x="{x - 14}" y="{y}" width="28" height="16" rx="1.5" fill="#b9c4d2" '
        f'stroke="#8795a8" stroke-width="2"/>\n'
        f'<rect x="{x - 8}" y="{y + 4}" width="5" height="4" fill="#6f7d90"/>\n'
        f'<rect x="{x + 3}" y="{y + 4}" width="5" height="4" fill="#6f7d90"/>\n'
    )


def caption_band(lines):
    """Instruction text on a light band low in the window, clear of the devices."""
    out = [f'<rect x="24" y="396" width="592" height="72" rx="16" fill="#ffffff" opacity="0.94"/>']
    top = 432 - (len(lines) - 1) * 13
    for i, line in enumerate(lines):
        out.append(text(320, top + i * 26 + 7, line, 20, weight="bold").rstrip())
    return "\n".join(out) + "\n"


# --- pictures --------------------------------------------------------------------------------------

def background():
    defs = (
        f'<linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">'
        f'<stop offset="0" stop-color="{BLUE_TOP}"/><stop offset="1" stop-color="{BLUE_BOTTOM}"/>'
        f"</linearGradient>"
    )
    body = (
        '<rect width="640" height="480" fill="url(#sky)"/>\n'
        '<circle cx="600" cy="40" r="170" fill="#ffffff" opacity="0.06"/>\n'
        '<circle cx="70" cy="500" r="190" fill="#ffffff" opacity="0.05"/>\n'
        '<rect x="0" y="0" width="640" height="74" fill="#0d2f63" opacity="0.22"/>\n'
        + text(28, 48, "Firmware Update", 30, fill="#ffffff", weight="bold", anchor="start")
        + f'<rect x="30" y="58" width="56" height="5" rx="2.5" fill="{YELLOW}"/>\n'
    )
    return svg(640, 480, body, defs)


PLUG_INSTRUCTION = ["Press and hold Right and L3 at the same time", "while connecting the USB."]
UPDATE_INSTRUCTION = ["Press and hold Right and L3 at the same time", "to update the firmware."]

# Port of the tower in the no-device frames (top-left of the upper socket).
TOWER_PORT = (157, 222)
NO_DEVICE_CONTROLLER = (466, 266, 0.86)


def no_device_frame(step):
    """Step 1: tower and controller; 2: highlights; 3: arrow at the port; 4: plug below the port."""
    cx, cy, scale = NO_DEVICE_CONTROLLER
    body = tower(112, 96, 120, 270, ports=TOWER_PORT)
    port_x, port_y = TOWER_PORT
    if step >= 4:
        cable_end = (cx, cy - 62 * scale)
        body += usb_plug(port_x + 15, port_y + 44, cable_end)
    body += placed_controller(cx, cy, scale, highlight=step >= 2)
    if step >= 3:
        body += arrow(port_x + 40, port_y + 6, 92, 180)
    body += caption_band(PLUG_INSTRUCTION)
    return svg(640, 480, body, SCREEN_GRADIENT)


LINK_CONTROLLER = (520, 222, 0.74)


def link_scene(bars, highlight=False):
    cx, cy, scale = LINK_CONTROLLER
    return desktop_pc() + link_bars(bars) + placed_controller(cx, cy, scale, highlight)


def ready_scene():
    return svg(640, 480, link_scene(0), SCREEN_GRADIENT)


def updating_frame(bars):
    return svg(640, 480, link_scene(bars), SCREEN_GRADIENT)


def result_scene(good):
    body = placed_controller(320, 236, 1.0)
    if good:
        body += badge(452, 140, 44, GREEN, GREEN_DARK, CHECK)
    else:
        body += badge(452, 140, 44, RED, RED_DARK, CROSS)
    return svg(640, 480, body)


def controller_scene():
    cx, cy, scale = LINK_CONTROLLER
    body = link_scene(4, highlight=True) + arrow(cx, cy - 78, 64, 90)
    body += caption_band(UPDATE_INSTRUCTION)
    return svg(640, 480, body, SCREEN_GRADIENT)


def banner(width, height, label, size, fill, ink="#ffffff", weight="bold", radius=None):
    r = height / 2 if radius is None else radius
    body = (
        f'<rect x="1" y="1" width="{width - 2}" height="{height - 2}" rx="{r}" fill="{fill}" '
        f'stroke="#ffffff" stroke-width="2"/>\n'
        + text(width / 2, height / 2 + size * 0.36, label, size, fill=ink, weight=weight)
    )
    return svg(width, height, body)


def ready_banner():
    # Spans the whole width; the "Update" button sits over its left end, so the words keep right.
    body = (
        '<rect x="0" y="0" width="640" height="36" fill="#0d2f63" opacity="0.55"/>\n'
        f'<rect x="0" y="0" width="640" height="3" fill="{GREEN}"/>\n'
        + text(362, 25, "Ready to update firmware", 20, fill="#ffffff", weight="bold")
    )
    return svg(640, 36, body)


def icon():
    body = (
        f'<rect x="8" y="8" width="240" height="240" rx="48" fill="url(#sky)"/>\n'
        + group("translate(124 150) scale(0.66)", controller())
        + f'<circle cx="196" cy="66" r="46" fill="#ffffff"/>\n'
        f'<circle cx="196" cy="66" r="39" fill="{GREEN}"/>\n'
        f'<path d="M 196,42 L 196,84 M 178,68 L 196,86 L 214,68" fill="none" stroke="#ffffff" '
        f'stroke-width="11" stroke-linecap="round" stroke-linejoin="round"/>\n'
    )
    defs = (
        f'<linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">'
        f'<stop offset="0" stop-color="{BLUE_TOP}"/><stop offset="1" stop-color="{BLUE_BOTTOM}"/>'
        f"</linearGradient>"
    )
    return svg(256, 256, body, defs)


def pictures():
    out = {"Image1": background()}
    for step in range(1, 5):
        out[f"Image{step + 1}"] = no_device_frame(step)
    out["Image6"] = ready_scene()
    for bars in range(1, 5):
        out[f"Image{bars + 6}"] = updating_frame(bars)
    out["Image11"] = result_scene(True)
    out["Image12"] = result_scene(False)
    out["Image13"] = banner(449, 38, "Please plug in controller and switch to updata mode", 15,
                            "#ffffff", ink=INK, weight="normal")
    out["Image14"] = ready_banner()
    out["Image15"] = banner(366, 43, "Updating... Do not remove the controller !", 15, AMBER,
                            ink=INK, weight="normal")
    out["Image16"] = banner(242, 55, "Update successful", 18, GREEN_DARK)
    out["Image17"] = banner(184, 55, "Update Failed", 18, RED)
    # The controller animation shows one picture twice, so both frames are the same file.
    out["Image18"] = controller_scene()
    out["Image19"] = out["Image18"]
    return out


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: picture_svgs.py <pictures-dir> <icon-dir>")
    pictures_dir, icon_dir = sys.argv[1], sys.argv[2]
    for name, content in pictures().items():
        with open(os.path.join(pictures_dir, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(content)
    with open(os.path.join(icon_dir, "updater.svg"), "w", encoding="utf-8") as f:
        f.write(icon())


if __name__ == "__main__":
    main()
