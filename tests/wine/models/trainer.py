"""The trainer and the game it acts on, as seen from outside: window identity,
control and timer identifiers, and the game's addresses and byte patterns.

Also the helpers that every trainer scenario shares."""

import os
import threading

from winetest import DEFAULT_TIMEOUT, HarnessError, WineTestCase, wait_until
from winetest.session import REPO
from winetest.win32 import DIALOG_CLASS, IDOK, SS_ICON, SS_TYPEMASK, WM_CLOSE, WM_NULL

CLASS = "Trainer_Class"
TITLE = "GTA2 Flarnix +24"
PRODUCT_NAME = TITLE
EXE = "trainer.exe"
MAX_SIZE = 56 * 1024  # bytes of the program file, with either compiler
ICON_GROUP, PICTURE_BITMAP = 500, 2500  # resource names in the program file
# The picture's own file, which the program file carries as PICTURE_BITMAP.
PICTURE_FILE = os.path.join(REPO, "trainer", "res", "picture.bmp")
WINDOW_SIZE = (399, 282)
# The window's outer top-left, centred on a screen of this size.
CENTRED_ORIGIN = {(1024, 768): (313, 243), (800, 600): (201, 159)}
EXIT_TIMEOUT = 20  # destroying a visible window stalls under Wine without a window manager
TICK = 0.15  # every refresh timer's period, in seconds

# The game the trainer looks for, played here by the stand-in game.
GAME_CLASS = "WinMain"
GAME_TITLE = "GTA2"
GAME_EXE = "standin_game.exe"

GUN, GUN_OFF, ELECTROGUN = 502, 505, 506
ALL_WEAPONS_OFF = 522
KEEP_WEAPONS = 523
FORCE_NOON, FORCE_DUSK = 541, 542
ALL_DEBUG_OFF = 545
FORCE_NOON_TIMER, FORCE_DUSK_TIMER = 6041, 6042

IMAGE_BASE = 0x400000  # the game's preferred image base, which its addresses assume
WEAPON_BLOCK_POINTER = 0x673944
STANDIN_WEAPON_BLOCK = 0x6A0000  # where the stand-in game's pointer leads, unless --null-block
AMMO_OFFSET, SLOT_SIZE = 8, 48  # slot n's ammunition: block + 8 + 48 * n
AMMO_ON = 0xFFFF  # what a weapon cheat that is on keeps in its slot
AMMO_OFF = 990  # what its OFF button leaves there
ON_PATCH = bytes.fromhex("90909090")
TIME_OF_DAY = 0x595011
KEEP_WEAPONS_FLAG = 0x5EAD9E
GUN_SITE, GUN_RESTORE = 0x4CE18A, "c6460214"

# slot: (main button, OFF button, patch site or None, restore bytes)
WEAPONS = {
    0: (GUN, GUN_OFF, GUN_SITE, GUN_RESTORE),
    1: (504, 503, 0x4CE5EF, "c6460202"),
    2: (500, 501, 0x4CE86F, "c6460232"),
    3: (ELECTROGUN, 507, None, None),
    4: (508, 509, 0x4CEE48, "c6460204"),
    5: (510, 511, 0x4CEE48, "c6460204"),
    6: (512, 513, 0x4CDF3E, "c6460228"),
    7: (514, 515, 0x4CFAEF, "c6460214"),
    8: (516, 517, None, None),
    9: (518, 519, 0x4CE5EF, "c6460202"),
    10: (520, 521, 0x4CE3E6, "c646020a"),
}
# The 13 buttons whose caption shows a refresh flag: the weapons' main buttons, by id, and the two forces.
FLAG_BUTTONS = sorted(main for main, _, _, _ in WEAPONS.values()) + [FORCE_NOON, FORCE_DUSK]

# (ON button, OFF button, debug flag byte), in the order 545 clears them.
DEBUG_TOGGLES = [
    (KEEP_WEAPONS, 530, KEEP_WEAPONS_FLAG), (524, 531, 0x5EADA1), (525, 532, 0x5EAD84), (526, 533, 0x5EAD51),
    (527, 534, 0x5EAD71), (528, 535, 0x5EAD60), (529, 536, 0x5EAD82), (537, 538, 0x5EAD5E),
    (539, 540, 0x5EADB2), (543, 544, 0x5EAD85),
]


def start_game(session, *args, timeout=DEFAULT_TIMEOUT):
    """Starts the stand-in game and waits for its window (of the class and
    title that --class and --title give, if any); returns its pid."""
    pid = session.start(GAME_EXE, *args)
    options = dict(zip(args, args[1:]))
    cls, title = options.get("--class", GAME_CLASS), options.get("--title", GAME_TITLE)
    wait_until(lambda: session.window_of(pid, cls, title), timeout, msg=f"stand-in game window {cls!r} {title!r}")
    return pid


def find_game(driver):
    """hwnd of a window the trainer would take for the game, or 0."""
    return driver.find_window(GAME_CLASS, GAME_TITLE)


def wait_trainer_window(session, timeout=DEFAULT_TIMEOUT, pid=None):
    return session.wait_window(CLASS, TITLE, timeout, pid=pid)


def start_trainer(case):
    """Starts trainer.exe in the case's session; returns (pid, main window)."""
    pid = case.session.start(EXE)
    hwnd = wait_trainer_window(case.session)
    case.assertEqual(case.driver.pid_of(hwnd), pid, "the trainer window belongs to another process")
    return pid, hwnd


def wait_caption(case, button, expected, timeout=10.0):
    return wait_until(lambda: case.driver.text(button) == expected, timeout,
                      msg=lambda: f"caption {expected!r} (now {case.driver.text(button)!r})")


def flag_captions(case, hwnd):
    """id -> caption of the 13 buttons that show a refresh flag (case: anything with a driver)."""
    return {i: case.driver.text(case.driver.dlg_item(hwnd, i)) for i in FLAG_BUTTONS}


def answers(driver, hwnd):
    """Whether the trainer's window handles a message sent to it within the driver's 10 s."""
    try:
        driver.send(hwnd, WM_NULL)
        return True
    except HarnessError:
        return False


def close_trainer(driver, hwnd, pid):
    """Sends WM_CLOSE as the title bar's close button does; the exit code, or None while it runs."""
    driver.post(hwnd, WM_CLOSE)
    return driver.wait_exit(pid, EXIT_TIMEOUT)


def switch_all_flags_on(case, hwnd):
    """Clicks the 13 buttons that carry a refresh flag and waits for their captions at 1."""
    for ident in FLAG_BUTTONS:
        case.driver.click(case.driver.dlg_item(hwnd, ident))
    wait_until(lambda: all(c.endswith("1") for c in flag_captions(case, hwnd).values()), 10,
               msg="all 13 flag captions at 1")


def message_boxes(driver, pid):
    """The visible message boxes of process pid: its top-level dialog windows."""
    return [w for w in driver.top_windows(pid) if w["cls"] == DIALOG_CLASS and w["visible"]]


def read_box(driver, box):
    """What a message box (an item of message_boxes) shows: dict of title, owner, text
    (its static texts, joined by newlines), icons (the standard icon each icon control
    shows) and buttons ((id, caption) of each visible one)."""
    controls = driver.children(box["hwnd"])
    statics = [c for c in controls if c["cls"].lower() == "static" and c["visible"]]
    is_icon = [c["style"] & SS_TYPEMASK == SS_ICON for c in statics]
    return {
        "title": box["title"],
        "owner": box["owner"],
        "text": "\n".join(c["text"] for c, icon in zip(statics, is_icon) if not icon and c["text"]),
        "icons": [driver.icon_shown(c["hwnd"]) for c, icon in zip(statics, is_icon) if icon],
        "buttons": [(c["id"], c["text"]) for c in controls if c["cls"].lower() == "button" and c["visible"]],
    }


def button_of(driver, box, ident):
    """The control of a message box's button by its id, e.g. IDOK."""
    return next(c for c in driver.children(box["hwnd"]) if c["cls"].lower() == "button" and c["id"] == ident)


def weapon_block(driver, game):
    """The address the game (pid) keeps at its weapon block pointer."""
    return int.from_bytes(driver.mem_read(game, WEAPON_BLOCK_POINTER, 4), "little")


def ammo_address(driver, game, slot):
    return weapon_block(driver, game) + AMMO_OFFSET + SLOT_SIZE * slot


def read_ammo(driver, game, slot):
    return int.from_bytes(driver.mem_read(game, ammo_address(driver, game, slot), 2), "little")


class GameCase(WineTestCase):
    """A stand-in game and a trainer, both fresh for each test. Neither keeps anything in
    the prefix, so the classes of a file share a session."""

    SHARE_SESSION = True

    def start(self, *game_args):
        self.game = start_game(self.session, *game_args)
        self.trainer, self.hwnd = start_trainer(self)

    def restart_game(self):
        """Ends the game and starts a new one, a new process the trainer must find afresh."""
        self.driver.kill(self.game)
        self.assertIsNotNone(self.driver.wait_exit(self.game, 10))
        wait_until(lambda: find_game(self.driver) == 0, 5, msg="old game window gone")
        self.game = start_game(self.session)

    def button(self, ident):
        return self.driver.dlg_item(self.hwnd, ident)

    def click(self, ident):
        self.driver.click(self.button(ident))

    def block(self):
        return weapon_block(self.driver, self.game)

    def ammo_address(self, slot):
        return ammo_address(self.driver, self.game, slot)

    def ammo(self, slot):
        return read_ammo(self.driver, self.game, slot)

    def set_ammo(self, slot, value):
        self.driver.mem_write(self.game, self.ammo_address(slot), value.to_bytes(2, "little"))

    def site(self, address):
        return self.driver.mem_read(self.game, address, 4).hex()

    def time_byte(self):
        return self.driver.mem_read(self.game, TIME_OF_DAY, 1)[0]

    def wait_ammo(self, slot, value, timeout=3.0):
        wait_until(lambda: self.ammo(slot) == value, timeout,
                   msg=lambda: f"slot {slot} ammunition {value} (now {self.ammo(slot)})")

    def wait_ticks(self, address, data, count=2):
        """Waits for `count` refresh ticks, seen as a cheat that is on writing `data`
        at `address` again after the test spoils it. All timers share one period, so
        after two of them every timer has ticked: a check that something was NOT
        re-applied is then certain, whatever the machine's speed."""
        spoilt = bytes(b ^ 0xFF for b in data)
        for n in range(count):
            self.driver.mem_write(self.game, address, spoilt)
            wait_until(lambda: self.driver.mem_read(self.game, address, len(data)) == data, 10,
                       msg=f"tick {n + 1}: {address:#x} rewritten with {data.hex()}")

    def wait_electrogun_ticks(self):
        """Ticks witnessed by the ElectroGun (slot 3, no patch site), switched on here."""
        if not self.driver.text(self.button(ELECTROGUN)).endswith("1"):
            self.click(ELECTROGUN)
        self.wait_ticks(self.ammo_address(3), b"\xff\xff")

    def wait_site(self, address, hexbytes, timeout=3.0):
        wait_until(lambda: self.site(address) == hexbytes, timeout,
                   msg=lambda: f"{address:#x} holds {hexbytes} (now {self.site(address)})")


class BoxCase(GameCase):
    """A game the trainer leaves alone, and the message box that tells the player why."""

    BOX_TIMEOUT = 5.0

    def boxes(self):
        return message_boxes(self.driver, self.trainer)

    def wait_box(self, expected):
        """The trainer's one message box, once it shows; checks that it shows `expected`
        (a dict of read_box's fields)."""
        wait_until(self.boxes, self.BOX_TIMEOUT, msg="a message box of the trainer")
        boxes = self.boxes()
        self.assertEqual(len(boxes), 1, f"the trainer's message boxes: {boxes}")
        box = boxes[0]
        self.assertEqual(box["owner"], self.hwnd, "the box is owned by the trainer's window")

        def painted():  # the icon is judged by its pixels
            shown = read_box(self.driver, box)
            return shown if shown["icons"] and "none" not in shown["icons"] else None

        shown = wait_until(painted, self.BOX_TIMEOUT, msg=lambda: f"the box painted: {read_box(self.driver, box)}")
        self.assertEqual({name: shown[name] for name in expected}, expected)
        return box

    def dismiss(self, box):
        """Clicks the box's OK button, as the player does."""
        ok = button_of(self.driver, box, IDOK)
        self.driver.mouse_click(ok["hwnd"], ok["w"] // 2, ok["h"] // 2)
        wait_until(lambda: not self.boxes(), self.BOX_TIMEOUT, msg="the box closed")

    def after_a_tick(self):
        """Returns once the trainer has handled a timer tick after all that was sent to it
        so far, by flipping Force Dusk and waiting for its caption. A window takes a tick
        only when no posted message waits, so a box asked for by then is open."""
        button = self.button(FORCE_DUSK)
        caption = self.driver.text(button)
        self.click(FORCE_DUSK)
        wait_caption(self, button, caption[:-1] + ("0" if caption.endswith("1") else "1"))

    def end_game(self):
        self.driver.kill(self.game)
        self.assertIsNotNone(self.driver.wait_exit(self.game, 10))
        wait_until(lambda: find_game(self.driver) == 0, 5, msg="the game's window gone")


def process_figures(unix_pid):
    """(threads, file descriptors, RSS in KiB) of a Linux process: what a program holds."""
    threads = len(os.listdir(f"/proc/{unix_pid}/task"))
    fds = len(os.listdir(f"/proc/{unix_pid}/fd"))
    with open(f"/proc/{unix_pid}/status") as status:
        rss = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
    return threads, fds, rss


class ThreadWatch:
    """Every thread a Linux process has while watched, looked at every 10 ms: a worker
    lives at least until the window's wait for it runs out, so none is missed."""

    def __init__(self, unix_pid):
        self.unix_pid = unix_pid
        self.seen = set()
        self._done = threading.Event()
        self._watcher = threading.Thread(target=self._watch, daemon=True)

    def _live(self):
        return {int(tid) for tid in os.listdir(f"/proc/{self.unix_pid}/task")}

    def _watch(self):
        while not self._done.wait(0.01):
            self.seen |= self._live()

    def __enter__(self):
        self.seen = self._live()
        self._watcher.start()
        return self

    def __exit__(self, *_):
        self._done.set()
        self._watcher.join()

    def ended(self):
        """How many of the threads seen have ended."""
        return len(self.seen - self._live())


def thread_end_cost(session):
    """KiB of resident memory that this Wine keeps of each thread ended by another with
    TerminateThread. Windows frees such a thread's stack; Wine 8 and 10 keep about 1 MB
    of it, as their path for a thread ended by another skips the freeing that a thread's
    own exit does."""
    code, out = session.run("thread_end_cost.exe", 8)
    if code != 0:
        raise HarnessError(f"thread_end_cost.exe: exit code {code}")
    return int(out.split()[0])
