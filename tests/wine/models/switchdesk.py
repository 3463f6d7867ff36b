"""switchdesk as seen from outside: its registry key, window identity, control
identifiers and the game's switch names; and the helpers its scenarios share."""

import os
import re

from winetest import win32
from winetest.session import REPO

EXE = "switchdesk.exe"
MAX_SIZE = 56 * 1024  # bytes of the program file, with either compiler
ICON_GROUP, BANNER_BITMAP = 1, 2  # resource names in the program file
# The banner's own file, which the program file carries as BANNER_BITMAP.
BANNER_FILE = os.path.join(REPO, "switchdesk", "res", "banner.bmp")
VENDOR_KEY = r"Software\DMA Design Ltd"
PARENT = VENDOR_KEY + r"\GTA2"
KEY = PARENT + r"\Debug"
FORM_CLASS = "frmVexmoor"
TITLE = "Vexmoor"
FIRST_BOX_ID = 1000
CLOSE_ID = 100
FRAME_ID = 101
LABEL_ID = 102
IMAGE_ID = 103
# A protected DACL that lets Everyone read the key and nobody write it.
READ_ONLY_DACL = "D:P(A;;KR;;;WD)"
EXIT_TIMEOUT = 20  # destroying a visible window stalls under Wine without a window manager

# The game's value names by Index.
NAMES = """do_blood do_debug_keys do_free_shopping do_infinite_lives do_invulnerable keep_weapons_after_death
skip_ambulance skip_buses skip_fire_engines skip_police skip_skidmarks skip_traffic_lights skip_trains
get_all_weapons dont_get_car_back constant_replay_save do_brian_test do_corner_window do_exit_after_replay
do_iain_test do_kill_phones_on_answer do_mike do_miss_logging do_release_replay do_show_camera
do_show_collision_box do_show_counters do_show_horn do_show_ids do_show_imaginary do_show_input
do_show_instruments do_show_junc_ids do_show_object_ids do_show_physics do_show_timing
do_show_traffic_lights_info do_sync_check do_test do_text_id_test ignore_replay_header limit_recycling
log_directinput log_input log_random log_random_extra log_routefinder no_annoying_chars no_long_vehicles
play_replay show_all_arrows show_brief_number show_cycle show_hidden_faces skip_audio skip_bottom skip_draw
skip_dummies skip_frontend skip_left skip_lid skip_mission skip_particles skip_quit_confirm skip_recycling
skip_replay_sync_check skip_right skip_slopes skip_tiles skip_top skip_user""".split()
assert len(NAMES) == 71

# The window description in twips (1/1440 inch), 15 twips a pixel at 96 DPI:
# the client area, and Left, Top, Width, Height of the controls; a box's and the
# label's Left and Top are measured from the frame's corner.
CLIENT_TWIPS = (9945, 6060)
FRAME_TWIPS = (120, 120, 9735, 5415)
CLOSE_TWIPS = (120, 5640, 1095, 375)
IMAGE_TWIPS = (7560, 5640, 2250, 300)
LABEL_TWIPS = (7800, 4680, 1815, 615)  # in the frame
# Box widths by Index; places follow from the Index (21 rows a column, 240 twips apart).
BOX_WIDTHS = [3255] * 14 + [3135, 2775, 2055, 1695, 2055, 1335, 2055,
                            975, 1575, 1695, 1575, 1935, 1695, 1455, 1335, 2295, 1455, 1815, 1695, 1815, 1575, 1575,
                            2175, 1455, 975, 1455, 1935, 1455,
                            1575, 1095, 1215, 1695, 1575, 1575, 1575, 1215, 1455, 1695, 1215, 1815, 1095, 1215, 1095,
                            1335, 1335, 1095, 975, 1215, 1335,
                            1575, 1455, 2175, 1095, 1215, 1095, 1095, 1095]
COLUMN_LEFTS = [120, 3360, 5640, 7440]
BOX_HEIGHT = 255


def box_twips(index):
    """Box Index's Left, Top, Width and Height in twips, in the frame."""
    column, row = divmod(index, 21)
    return (COLUMN_LEFTS[column], 240 * (row + 1), BOX_WIDTHS[index], BOX_HEIGHT)


def maker_url(bin_dir):
    """The web address the build compiled in (bin_dir: the build's programs)."""
    header = os.path.join(os.path.dirname(bin_dir), "generated", "build_config.h")
    with open(header) as f:
        return re.search(r'#define MAKER_URL "([^"]*)"', f.read()).group(1)


def is_switch_on(value):
    """A one-character REG_SZ "1" (Wine keeps the terminating zero that Windows adds)."""
    return value is not None and value[0] == win32.REG_SZ and value[1] in (b"1", b"1\x00")


def wait_form(session, timeout=15, pid=None):
    return session.wait_window(FORM_CLASS, TITLE, timeout, pid=pid)


def start(session):
    """Starts switchdesk; returns its pid, its window and its 71 check boxes by Index."""
    pid = session.start(EXE)
    hwnd = session.wait_window(FORM_CLASS, TITLE)
    by_id = {c["id"]: c["hwnd"] for c in session.driver.children(hwnd)}
    boxes = [by_id[FIRST_BOX_ID + i] for i in range(len(NAMES))]
    return pid, hwnd, boxes
