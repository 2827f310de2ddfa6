"""The built program on a real X server with a window manager and a tray host,
driven as a user drives it. Every file is checked byte for byte, the log line by
line. Screenshots of each scenario go to KODREL_SCREENSHOTS when it is set.

Run: KODREL_BINARY=build/kodrel python3 tests/desktop/test_desktop.py -v
"""
import contextlib
import datetime
import os
import re
import shutil
import sqlite3
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Accessibility, Desktop, Kodrel, missing_tools, wait_until  # noqa: E402

# A Julian day number is a proleptic Gregorian ordinal plus this.
JULIAN_DAY_OF_ORDINAL_ZERO = 1721425

BINARY = os.environ.get("KODREL_BINARY", "build/kodrel")
SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DEFAULT_SETTINGS = b"0\r\nno\r\ndisabled\r\nyes\r\n10000\r\nyes\r\nno\r\n255\r\n"
LOG_ON_DELETE_ON = b"0\r\nyes\r\ndisabled\r\nyes\r\n10000\r\nyes\r\nno\r\n255\r\n"

# Controls of the main window: left, top, width, height.
EDIT_WHO = (88, 16, 113, 21)
EDIT_WHEN = (88, 40, 113, 21)
EDIT_TITLE = (248, 32, 121, 21)
SELECTOR = (248, 56, 145, 24)
RADIO_DVD = (203, 48, 17, 17)
READ = (300, 96, 81, 16)
READ_ALL = (286, 120, 102, 16)
WRITE = (296, 144, 81, 17)
DELETE = (300, 170, 67, 16)
REFRESH = (400, 56, 14, 24)
EXIT = (352, 312, 55, 20)
BACKGROUND = (150, 180, 10, 10)
SETTINGS = (272, 280, 92, 20)
ABOUT = (224, 312, 111, 20)

# Controls of the settings window.
AUTO_REFRESH = (64, 16, 17, 17)
LOG_NO = (96, 48, 17, 17)
INTERVAL = (16, 80, 57, 21)
TRANSLUCENT = (168, 16, 17, 17)
OPACITY = (216, 58, 41, 21)
SAVE = (0, 136, 106, 20)
BACK = (224, 136, 55, 20)
SEND = (90, 80, 54, 13)
GROUP_BOX_BACKGROUND = (100, 66, 10, 10)
SETTINGS_BACKGROUND = (150, 130, 10, 10)  # below the group box, between the note and the labels

# Controls of the about window.
TYPED_TEXT = (13, 8, 371, 65)
CLOSE = (320, 136, 63, 16)
MAKER_NOTICE = (85, 88, 60, 24)

# A stand-in for the desktop's mail hand-off: records its arguments, one a line, and answers as told.
STAND_IN_XDG_EMAIL = """#!/bin/sh
for argument in "$@"; do printf '%s\\n' "$argument"; done > "$KODREL_TEST_MAIL_RECORD"
if [ -n "$KODREL_TEST_MAIL_REFUSE" ]; then yes "$KODREL_TEST_MAIL_REFUSE" | head -n 200000 >&2; exit 3; fi
if [ -n "$KODREL_TEST_MAIL_STAY" ]; then exec sleep "$KODREL_TEST_MAIL_STAY"; fi
"""
MINIMISE = (400, 4, 14, 16)  # «__», which hides the window
BARE_BACKGROUND = (20, 150, 10, 10)  # left of the logo: nothing but the window
LOWER_BACKGROUND = (150, 282, 10, 6)  # below the panel, left of «Настройки»: nothing but the window

# A stamped line; the stamp is blank before any command has refreshed it.
STAMPED = re.compile(r"^(\S*) (\S*) (.*)$")
SHOWN_AT_HAND_OVER = "  Главное окно показано"


def build_setting(name):
    """A text the program was built with (its generated build_settings.h)."""
    header = os.path.join(os.path.dirname(os.path.abspath(BINARY)), "generated", "build_settings.h")
    with open(header, encoding="utf-8") as handle:
        return re.search(rf'#define {name} "([^"]*)"', handle.read()).group(1)


def cp1251(text):
    return text.encode("cp1251")


def mail_of(arguments):
    """The message an xdg-email call hands on: its recipient, subject and body from the one
    mailto: URI (line breaks as LF), and the attached file when there is one."""
    uri = arguments[-1]
    assert uri.startswith("mailto:"), arguments
    address, _, query = uri[len("mailto:"):].partition("?")
    fields = urllib.parse.parse_qs(query, keep_blank_values=True)
    attach = arguments[arguments.index("--attach") + 1] if "--attach" in arguments else None
    return {
        "options": [a for a in arguments[:-1] if a != attach],
        "to": urllib.parse.unquote(address),
        "subject": fields.get("subject", [""])[0],
        "body": fields.get("body", [""])[0].replace("\r\n", "\n"),
        "attach": attach,
    }


@unittest.skipIf(missing_tools(), f"no desktop to test on: missing {missing_tools()}")
class DesktopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()

    @classmethod
    def tearDownClass(cls):
        if cls.desktop.restarts:
            print(f"\nparts of the desktop started again: {cls.desktop.restarts}", file=sys.stderr)
        cls.desktop.close()

    def setUp(self):
        # A part of the desktop that ended, or never came up, is started again before each scenario.
        self.desktop.ensure()
        self.folder_holder = tempfile.TemporaryDirectory(prefix="kodrel-desktop-")
        self.folder = self.folder_holder.name
        with open(os.path.join(SOURCE, "assets", "logo.gif"), "rb") as logo:
            self.write("logo.gif", logo.read())
        self.programs = []

    def tearDown(self):
        for program in self.programs:
            program.kill()
        self.folder_holder.cleanup()

    def shot(self, name):
        """A screenshot of the whole screen into KODREL_SCREENSHOTS, when that is set."""
        shots = os.environ.get("KODREL_SCREENSHOTS")
        if shots:
            os.makedirs(shots, exist_ok=True)
            self.desktop.screenshot(os.path.join(shots, f"{self._testMethodName}-{name}.png"))

    def write(self, name, data):
        with open(os.path.join(self.folder, name), "wb") as handle:
            handle.write(data)

    def start(self, *arguments, env=None):
        program = Kodrel(self.desktop, os.path.abspath(BINARY), self.folder, arguments, env)
        self.programs.append(program)
        return program

    def exit_by_label(self, program):
        program.click_control(EXIT)
        self.assertEqual(program.wait_end(30), 0, "the exit did not end the program")

    def fill_record(self, program, title, when, who):
        for field, text in ((EDIT_TITLE, title), (EDIT_WHEN, when), (EDIT_WHO, who)):
            program.click_control(field)
            program.desktop.key("ctrl+a", "BackSpace")
            if text.isascii():
                program.desktop.type_ascii(text)
            else:
                program.desktop.paste(text)

    def test_first_start_in_an_empty_folder(self):
        program = self.start()
        program.answer_box()  # "Файл настроек не существует!..."
        program.skip_splash()
        self.assertEqual(program.file("config.cfg"), DEFAULT_SETTINGS)
        self.assertEqual(program.file("database.db"), b"")
        self.exit_by_label(program)
        # The defaults take effect at the next start: this run logged nothing.
        self.assertIsNone(program.file("kodrel.log"))
        self.assertEqual(sorted(os.listdir(self.folder)), ["config.cfg", "database.db", "logo.gif"])

    def test_storing_showing_and_deleting_records_with_cyrillic_text(self):
        self.write("config.cfg", LOG_ON_DELETE_ON)
        self.write("database.db", b"")
        program = self.start()
        main = program.skip_splash()
        self.assertTrue(main)

        self.fill_record(program, "Звёздные войны", "12.05.2026", "Пётр")
        program.click_control(WRITE)
        wait_until(lambda: program.file("database.db") != b"", 15)
        self.fill_record(program, "Matrix", "yesterday", "Ann")
        program.desktop.move_mouse(*program.control_point(RADIO_DVD))
        program.click_control(WRITE)
        expected = cp1251("\r\nЗвёздные войны:12.05.2026:Пётр:CD") + b"\r\nMatrix:yesterday:Ann:DVD"
        self.assertEqual(wait_until(lambda: program.file("database.db") == expected, 15) and expected,
                         program.file("database.db"))

        # The same record again is refused with a box and not stored twice.
        program.click_control(WRITE)
        program.answer_box()
        self.assertEqual(program.file("database.db"), expected)

        # Refresh the selector, choose the second record and show it.
        program.click_control(REFRESH)
        program.click_control(SELECTOR)
        program.desktop.key("ctrl+a", "BackSpace")
        program.desktop.type_ascii("3:MATRIX")
        program.desktop.key("Escape")
        program.click_control(READ)
        read_entry = "Запись 3:MATRIX успешно прочитан!"
        self.assertTrue(wait_until(lambda: any(line.endswith(read_entry) for line in program.log_lines()), 15),
                        program.log_lines())

        # The whole catalogue.
        program.click_control(READ_ALL)
        self.assertTrue(wait_until(lambda: program.log_lines()[-1].endswith("База прочитана"), 15),
                        program.log_lines())
        self.shot("listed")
        # The README's picture of the main window: KODREL_README_SHOT=docs/main-window.png
        if os.environ.get("KODREL_README_SHOT"):
            self.desktop.run(["import", "-window", str(main), os.environ["KODREL_README_SHOT"]])

        # Delete the first record, confirming with Yes, then the success box.
        program.click_control(SELECTOR)
        program.desktop.key("ctrl+a", "BackSpace")
        program.desktop.paste("2:ЗВЁЗДНЫЕ ВОЙНЫ")
        program.desktop.key("Escape")
        program.click_control(DELETE)
        program.answer_box("Return")  # «Вы уверены...?» Yes
        program.answer_box("Return")  # «Запись ... была успешно удалена!»
        self.assertEqual(wait_until(lambda: program.file("database.db") == b"\r\nMatrix:yesterday:Ann:DVD", 15)
                         and True, True, program.file("database.db"))

        self.exit_by_label(program)
        self.assertEqual(program.log_lines()[1], SHOWN_AT_HAND_OVER)
        messages = [STAMPED.match(line).group(3) for line in program.log_lines()]
        self.assertEqual(messages[0], "Лог создан")
        self.assertIn("Запись 2:ЗВЁЗДНЫЕ ВОЙНЫ была успешно удалена!", messages)
        self.assertEqual(messages[-2:], ["Попытка выхода из программы...", "Успешно..."])

    def test_a_damaged_settings_file_is_reported_and_rewritten(self):
        self.write("config.cfg", b"0\r\nmaybe\r\ndisabled\r\nyes\r\n10000\r\nyes\r\nno\r\n255\r\n")
        self.write("database.db", b"")
        program = self.start()
        program.answer_box()  # the bad line is reported
        wait_until(lambda: program.file("config.cfg") == DEFAULT_SETTINGS, 15)
        self.assertEqual(program.file("config.cfg"), DEFAULT_SETTINGS)
        while program.boxes():
            program.answer_box()
        program.skip_splash()
        self.exit_by_label(program)

    def start_shown(self, settings=DEFAULT_SETTINGS, database=b""):
        """Starts on the given settings and catalogue and waits for the main window past the splash."""
        self.write("config.cfg", settings)
        self.write("database.db", database)
        program = self.start()
        program.skip_splash()
        return program

    def start_logging(self):
        return self.start_shown(LOG_ON_DELETE_ON)

    def tray_menu(self, program, *keys, choose="Return"):
        """Opens the icon's menu with the right button and picks an item with the keyboard:
        the keys, then the one that chooses (none: the keys choose)."""
        left, top, width, height = self.desktop.geometry(program.tray_icon())
        self.desktop.move_mouse(left + width // 2, top + height // 2)
        self.desktop.xdotool("mousedown", 3)
        menu = program.popup_menu()
        self.assertTrue(menu, "the menu opens on the press")
        self.shot("menu")
        self.desktop.xdotool("mouseup", 3)
        self.assertTrue(program.popup_menu(), "the menu stays open after the release")
        time.sleep(0.2)
        self.desktop.key(*keys, *([choose] if choose else []))
        wait_until(lambda: not program.popup_menu(0.1), 5)

    def test_the_tray_icon_brings_the_hidden_window_back_and_its_menu_hides_shows_and_exits(self):
        program = self.start_logging()
        icon = program.tray_icon()
        left, top, width, height = self.desktop.geometry(icon)
        self.assertGreaterEqual(top, 1000, "the icon sits in the tray host's panel at the bottom")
        self.shot("tray")

        program.click_control(MINIMISE)
        self.assertTrue(wait_until(lambda: not program.main_window_shown(), 5), "«__» hides the window")
        # A single click does nothing; a double click shows the window.
        self.desktop.click(left + width // 2, top + height // 2)
        time.sleep(0.8)
        self.assertFalse(program.main_window_shown())
        self.desktop.click(left + width // 2, top + height // 2, repeat=2)
        self.assertTrue(wait_until(program.main_window_shown, 5), "a double click shows the window")

        self.tray_menu(program, "Down", "Down")  # «Спрятать»
        self.assertTrue(wait_until(lambda: not program.main_window_shown(), 5))
        self.tray_menu(program, "Down")  # «Показать»
        self.assertTrue(wait_until(program.main_window_shown, 5))
        self.tray_menu(program, "Up")  # «Выход», past the disabled row
        self.assertEqual(program.wait_end(15), 0, "«Выход» in the menu ends the program")

        messages = [STAMPED.match(line).group(3) for line in program.log_lines()]
        self.assertEqual(program.log_lines()[1], SHOWN_AT_HAND_OVER)
        self.assertEqual(messages[2:], ["Главное окно скрыто", "Главное окно показано", "Главное окно скрыто",
                                        "Главное окно показано", "Попытка выхода из программы...",
                                        "Успешно..."])

    def test_the_loan_book_returns_a_disc_and_takes_the_return_back(self):
        earlier = cp1251("\r\nДюна:1 мая:Аня:CD\r\nMatrix:2 мая:Bob:DVD\r\nАлиса в стране чудес:3 мая:Вера:CD")
        program = self.start_logging()
        self.write("database.db", earlier)  # read at the next refresh, as a text editor's change
        program.click_control(REFRESH)
        self.fill_record(program, "Звёздные войны", "12.05.2026", "Пётр")
        program.click_control(WRITE)
        stored = earlier + cp1251("\r\nЗвёздные войны:12.05.2026:Пётр:CD")
        self.assertTrue(wait_until(lambda: program.file("database.db") == stored, 15), program.file("database.db"))

        self.tray_menu(program, "Down", "Down", "Down")  # «Журнал выдачи…»
        window = program.wait_window("^Журнал выдачи$")
        left, top, width, height = self.desktop.geometry(window)
        self.assertGreater(width, 600, "a window of its own size, not a frameless one")
        time.sleep(0.5)
        program.desktop.paste("звёздн")  # the search box has the focus
        time.sleep(0.3)
        program.desktop.key("Tab", "Home")  # the table, its first row shown
        self.shot("search")
        program.desktop.key("Tab", "space")  # «Вернули»
        returned = earlier
        self.assertTrue(wait_until(lambda: program.file("database.db") == returned, 15), program.file("database.db"))
        # The loan is closed just after database.db is replaced.
        closed = "SELECT title FROM loans WHERE returned_at IS NOT NULL"
        wait_until(lambda: self.loans(closed) == [("Звёздные войны",)], 15)
        self.assertEqual(self.loans(closed), [("Звёздные войны",)])
        program.desktop.key("ctrl+2")  # «История»
        self.shot("history")

        program.desktop.key("ctrl+z")  # «Отменить»
        self.assertTrue(wait_until(lambda: program.file("database.db") == stored, 15), program.file("database.db"))
        wait_until(lambda: self.loans(closed) == [], 15)
        self.assertEqual(self.loans(closed), [])

        # The README's picture of the window: KODREL_LOAN_BOOK_SHOT=docs/images/loan-book.png
        program.desktop.key("ctrl+1", "ctrl+f", "BackSpace")
        time.sleep(0.5)  # the loan book in use is in front of the main window
        self.shot("loans-out")
        if os.environ.get("KODREL_LOAN_BOOK_SHOT"):
            self.desktop.run(["import", "-window", str(window), os.environ["KODREL_LOAN_BOOK_SHOT"]])
        self.tray_menu(program, "Up")  # «Выход»
        self.assertEqual(program.wait_end(15), 0)

    @unittest.skipIf(Accessibility.reader_python() is None or shutil.which("dbus-daemon") is None,
                     "no AT-SPI to read the windows with: python3-pyatspi, at-spi2-core and dbus are needed")
    def test_the_open_loan_book_follows_a_disc_lent_in_the_main_window(self):
        accessibility = self.desktop.accessibility()
        self.write("config.cfg", DEFAULT_SETTINGS)
        self.write("database.db", cp1251("\r\nДюна:1 мая:Аня:CD"))
        program = self.start(env=accessibility.program_env())
        program.skip_splash()
        program.main_window()
        program.desktop.key("ctrl+j")
        program.wait_window("^Журнал выдачи$")

        def shown(count):
            window = accessibility.window(program.pid, "Журнал выдачи")
            return accessibility.find(window, name=f"Показано: {count} из {count}")

        self.assertTrue(wait_until(lambda: shown(1), 15, 0.2), "the loan book shows no count of one")
        program.click_control(LOWER_BACKGROUND)  # the main window in front, the loan book open behind it
        self.fill_record(program, "Солярис", "12.05.2026", "Пётр")
        program.click_control(WRITE)
        stored = cp1251("\r\nДюна:1 мая:Аня:CD\r\nСолярис:12.05.2026:Пётр:CD")
        self.assertTrue(wait_until(lambda: program.file("database.db") == stored, 15), program.file("database.db"))
        self.assertTrue(wait_until(lambda: shown(2), 10, 0.2), "the open loan book did not follow the lending")
        self.exit_by_label(program)

    def test_a_click_beside_the_names_offered_goes_to_the_control_clicked(self):
        program = self.start_shown(database=cp1251("\r\nДюна:1 мая:Вася:CD"))  # the loan book knows «Вася»
        self.assertTrue(wait_until(lambda: len(self.loans("SELECT id FROM loans")) == 1, 10))
        lists = lambda: [w for w in self.desktop.windows_of(program.pid) if self.desktop.is_popup(w)
                         and not self.desktop.is_tooltip(w) and not self.desktop.in_tray(w)]
        self.fill_record(program, "", "12.05.2026", "Ва")
        self.assertTrue(wait_until(lists, 5), "no names offered")
        self.shot("names-offered")
        program.click_control(EDIT_TITLE)  # beside the list: the list closes, the title field takes the typing
        self.assertTrue(wait_until(lambda: not lists(), 5), "the list stayed open")
        program.desktop.paste("Матрица")
        self.shot("typed-into-the-title")
        program.click_control(WRITE)
        stored = cp1251("\r\nДюна:1 мая:Вася:CD\r\nМатрица:12.05.2026:Ва:CD")
        self.assertTrue(wait_until(lambda: program.file("database.db") == stored, 15), program.file("database.db"))
        self.exit_by_label(program)

    def test_ctrl_j_chooses_the_loan_book_in_the_open_tray_menu(self):
        program = self.start_shown()
        self.tray_menu(program, "ctrl+j", choose=None)  # «Журнал выдачи…», its key shown beside it
        program.wait_window("^Журнал выдачи$", 10)
        self.exit_by_label(program)

    def test_the_loan_book_comes_in_front_of_the_main_window_that_stays_on_top(self):
        program = self.start_shown()
        main = program.main_window()

        def above(upper, lower):
            order = self.desktop.stacking()
            return upper in order and lower in order and order.index(upper) > order.index(lower)

        program.desktop.key("ctrl+j")
        book = program.wait_window("^Журнал выдачи$")
        self.assertTrue(wait_until(lambda: above(book, main), 10), "the main window covers the opened loan book")
        self.shot("loan-book-in-front")
        # The loan book opens over the main window's top: the user chooses the main window below it.
        point = program.control_point(LOWER_BACKGROUND)
        self.assertTrue(self.desktop.contains(main, *point) and not self.desktop.contains(book, *point))
        program.click_control(LOWER_BACKGROUND)  # the main window chosen: it is in front again
        self.assertTrue(wait_until(lambda: above(main, book), 10), "the loan book stayed over the chosen main window")
        program.desktop.key("ctrl+j")  # the open loan book activated from the main window
        self.assertTrue(wait_until(lambda: above(book, main), 10), "the main window covers the activated loan book")
        program.click_control(LOWER_BACKGROUND)
        self.assertTrue(wait_until(lambda: above(main, book), 10))
        self.exit_by_label(program)

    @unittest.skipIf(Accessibility.reader_python() is None or shutil.which("dbus-daemon") is None,
                     "no AT-SPI to read the loan book with: python3-pyatspi, at-spi2-core and dbus are needed")
    def test_a_returned_disc_is_at_home_on_the_shelf_and_is_lent_from_it(self):
        accessibility = self.desktop.accessibility()
        earlier = cp1251("\r\nМатрица:1 мая:Аня:DVD\r\nДюна:2 мая:Боря:CD")
        self.write("config.cfg", DEFAULT_SETTINGS)
        self.write("database.db", earlier)
        program = self.start(env=accessibility.program_env())
        program.skip_splash()
        program.main_window()
        self.tray_menu(program, "Down", "Down", "Down")  # «Журнал выдачи…»
        program.wait_window("^Журнал выдачи$")
        time.sleep(0.5)
        program.desktop.paste("матрица")  # the search box has the focus
        time.sleep(0.3)
        program.desktop.key("Tab", "Home", "Tab", "space")  # the first row, «Вернули»
        returned = cp1251("\r\nДюна:2 мая:Боря:CD")
        self.assertTrue(wait_until(lambda: program.file("database.db") == returned, 15), program.file("database.db"))

        def shelf_row(title):
            """The cells of the row of that title on «Полка», as a screen reader reads them."""
            book = accessibility.window(program.pid, "Журнал выдачи")
            shelf = accessibility.find(book, name="Полка", role="table")
            cells = [node["name"] for node in accessibility.objects(shelf[0])
                     if node["role"] == "table cell" and "showing" in node["states"]] if shelf else []
            return cells[cells.index(title):cells.index(title) + 7] if title in cells else None

        def where(title):
            return (shelf_row(title) or [None] * 3)[2]

        program.desktop.key("ctrl+4")  # «Полка», searched for «матрица» too
        self.assertTrue(wait_until(lambda: where("Матрица") == "дома", 15), shelf_row("Матрица"))
        self.shot("shelf")

        # Chosen on «Полка», then «Выдать…» (Ctrl+N): the dialog has the title; the name, then Enter.
        program.desktop.key("ctrl+f", "Tab", "Home", "ctrl+n")
        dialog = accessibility.window(program.pid, "Выдать")
        # Each field is named by its caption and labelled by it; a combo box's name is its choice, as
        # Qt gives it on Linux, so a reader says its caption through the label.
        fields = {(node["role"], label): node["name"] for node in accessibility.objects(dialog)
                  for label in node["labelled_by"]}
        for role, caption in (("text", "Название"), ("text", "Кто взял"), ("spin button", "Когда"),
                              ("spin button", "Срок"), ("text", "Заметка")):
            self.assertEqual(fields.get((role, caption)), caption, role)
        self.assertEqual(fields.get(("combo box", "Тип")), "DVD")  # the kind of «Матрица»
        named = {(node["role"], node["name"]) for node in accessibility.objects(dialog)}
        self.assertLessEqual({("push button", "Выдать"), ("push button", "Отмена")}, named)
        program.desktop.paste("Гена")  # «Кто взял» has the focus
        time.sleep(0.3)
        self.shot("lend")
        program.desktop.key("Return")
        lent = returned + cp1251(f"\r\nМатрица:{datetime.date.today():%d.%m.%Y}:Гена:DVD")
        self.assertTrue(wait_until(lambda: program.file("database.db") == lent, 15), program.file("database.db"))
        # The open loan book shows it at once.
        self.assertTrue(wait_until(lambda: where("Матрица") == "Гена", 15), shelf_row("Матрица"))

        # The README's picture of «Полка»: KODREL_SHELF_SHOT=docs/images/shelf.png
        program.desktop.key("ctrl+f", "ctrl+a", "BackSpace")
        time.sleep(0.5)  # the loan book in use is in front of the main window
        if os.environ.get("KODREL_SHELF_SHOT"):
            window = program.wait_window("^Журнал выдачи$")
            self.desktop.run(["import", "-window", str(window), os.environ["KODREL_SHELF_SHOT"]])
        self.tray_menu(program, "Up")  # «Выход»
        self.assertEqual(program.wait_end(15), 0)

    def test_an_overdue_disc_is_recalled_at_start_and_the_notice_opens_the_loan_book(self):
        catalogue = cp1251("\r\nДюна:1 мая:Аня:CD\r\nMatrix:2 мая:Bob:DVD")
        program = self.start_shown(database=catalogue)  # the start-up opens the discs' loans
        self.assertTrue(wait_until(lambda: len(self.loans("SELECT id FROM loans")) == 2, 10))
        self.tray_menu(program, "Up")  # «Выход»
        self.assertEqual(program.wait_end(15), 0)
        # «Дюна» was lent 30 days ago and was due 16 days ago.
        lent = datetime.datetime.now() - datetime.timedelta(days=30)
        due = datetime.date.today() - datetime.timedelta(days=16)
        with contextlib.closing(sqlite3.connect(os.path.join(self.folder, "loans.sqlite"))) as book:
            book.execute("UPDATE loans SET lent_at = ?, due_on = ? WHERE title = 'Дюна'",
                         (int(lent.timestamp()), due.toordinal() + JULIAN_DAY_OF_ORDINAL_ZERO))
            book.commit()

        env, record, _ = self.stand_in_mail_client()
        self.write("database.db", catalogue)
        program = self.start(env=env)
        program.skip_splash()
        notice = program.tooltip(15)
        self.assertTrue(notice, "the notice shows at the tray icon")
        self.shot("overdue-notice")
        left, top, width, height = self.desktop.geometry(notice)
        self.desktop.click(left + width // 2, top + height // 2)
        window = program.wait_window("^Журнал выдачи$")
        shown = self.loans("SELECT value FROM settings WHERE key = 'last_reminder_shown'")
        self.assertTrue(shown, "the day of the reminder is noted")
        time.sleep(0.5)  # the loan book in use is in front of the main window
        self.shot("overdue-loan-book")
        if os.environ.get("KODREL_OVERDUE_SHOT"):
            # The README's picture of the overdue view: KODREL_OVERDUE_SHOT=docs/images/overdue.png
            self.desktop.run(["import", "-window", str(window), os.environ["KODREL_OVERDUE_SHOT"]])

        # «Напомнить» (Ctrl+R) on the overdue disc, opened selected: the address is asked once and
        # kept, and the mail goes to xdg-email as its arguments.
        self.desktop.xdotool("windowactivate", "--sync", window)
        program.desktop.key("ctrl+r")
        asked = program.wait_window("^Напомнить$", 10)
        self.desktop.xdotool("windowactivate", "--sync", asked)
        program.desktop.paste("anya@mail.example")
        program.desktop.key("Return")
        self.assertTrue(wait_until(lambda: os.path.exists(record), 10), program.output_so_far())
        with open(record, encoding="utf-8") as handle:
            mail = mail_of(handle.read().split("\n")[:-1])  # one argument a line
        self.assertEqual(mail["options"], ["--utf8"])
        self.assertEqual(mail["subject"], "Напоминание: диск «Дюна»")
        self.assertEqual(mail["to"], "anya@mail.example")
        body = mail["body"]
        self.assertIn("«Дюна»", body)
        self.assertIn(due.strftime("%d.%m.%Y"), body)
        self.assertEqual(self.loans("SELECT email FROM people WHERE name = 'Аня'"), [("anya@mail.example",)])
        self.tray_menu(program, "Up")  # «Выход»
        self.assertEqual(program.wait_end(15), 0)

        # Another start that day recalls nothing more.
        program = self.start_shown(database=catalogue)
        self.assertIsNone(program.tooltip(3))
        self.tray_menu(program, "Up")
        self.assertEqual(program.wait_end(15), 0)

    def stand_in_mail_client(self):
        """An environment whose xdg-email writes its arguments, one a line, to the record file.
        Returns the environment, the record's path and the stand-in's folder."""
        tools = tempfile.TemporaryDirectory(prefix="kodrel-mail-")
        self.addCleanup(tools.cleanup)
        stand_in = os.path.join(tools.name, "xdg-email")
        with open(stand_in, "w", encoding="utf-8") as handle:
            handle.write(STAND_IN_XDG_EMAIL)
        os.chmod(stand_in, 0o755)
        record = os.path.join(tools.name, "arguments")
        env = dict(self.desktop.env, PATH=tools.name + os.pathsep + os.environ.get("PATH", ""),
                   KODREL_TEST_MAIL_RECORD=record)
        return env, record, tools.name

    def loans(self, query):
        with contextlib.closing(sqlite3.connect(os.path.join(self.folder, "loans.sqlite"))) as book:
            return book.execute(query).fetchall()

    def test_the_tray_icon_shows_its_tip_when_the_mouse_comes_from_the_light_show(self):
        program = self.start_shown()
        main = program.main_window()
        left, top, width, height = self.desktop.geometry(program.tray_icon())
        beside = (BARE_BACKGROUND[0] + 20, BARE_BACKGROUND[1], 10, 10)
        for attempt in range(1, 3):
            self.desktop.move_mouse(*program.control_point(BARE_BACKGROUND, main))
            self.desktop.move_mouse(*program.control_point(beside, main))
            at_rest = self.desktop.lights()
            self.assertTrue(wait_until(lambda: self.desktop.lights() != at_rest, 10), "the show did not run")
            self.desktop.move_mouse(left + width // 2, top + height // 2)
            self.desktop.move_mouse(left + width // 2 + 1, top + height // 2)
            self.assertTrue(program.tooltip(5), f"attempt {attempt}: no tip over the icon")
            self.shot("tip")
        self.exit_by_label(program)

    def test_minimising_keeps_the_window_on_its_task_bar_button_and_closing_is_refused(self):
        program = self.start_logging()
        main = program.main_window()
        self.desktop.xdotool("windowminimize", "--sync", main)
        self.assertTrue(wait_until(lambda: not program.main_window_shown(), 5))
        self.desktop.xdotool("windowactivate", "--sync", main)
        self.assertTrue(wait_until(program.main_window_shown, 5), "restored")
        if shutil.which("wmctrl"):
            self.desktop.run(["wmctrl", "-i", "-c", hex(main)])  # the window manager's close
            time.sleep(1)
            self.assertTrue(program.main_window_shown(), "the close is refused")
            self.assertIsNone(program.process.poll())
        self.exit_by_label(program)
        messages = [STAMPED.match(line).group(3) for line in program.log_lines()]
        self.assertNotIn("Главное окно скрыто", messages, "minimised, not hidden")
        self.assertEqual(messages.count("Главное окно показано"), 1)

    def test_dragging_the_main_window_snaps_it_to_the_work_area(self):
        program = self.start_logging()
        main = program.main_window()
        width, height = 422, 335
        # The tray host's panel keeps the bottom 24 pixels: the work area is 1280 x 1000.
        self.assertEqual(self.desktop.work_area(), (0, 0, 1280, 1000))

        def drag(dx, dy):
            return self.drag_by(program, main, BACKGROUND, dx, dy)

        left, top = self.desktop.geometry(main)[:2]
        self.assertEqual(drag(21 - left, 0), (21, top), "21 pixels from the edge: stays")
        self.assertEqual(drag(-1, 0), (0, top), "20 pixels from the edge: snaps onto it")
        self.assertEqual(drag(300, 1000), (300, 1000 - height), "past the bottom: rests on the panel's edge")
        self.assertEqual(drag(2000, 0), (1280 - width, 1000 - height), "never beyond the screen")
        self.shot("snapped")
        self.exit_by_label(program)

    def test_the_tray_icon_comes_back_when_the_tray_host_restarts(self):
        program = self.start_logging()
        first = program.tray_icon()
        self.desktop.restart_tray_host()
        self.assertTrue(wait_until(lambda: program.tray_icon() != first, 15), "a new icon in the new panel")
        program.click_control(MINIMISE)
        self.assertTrue(wait_until(lambda: not program.main_window_shown(), 5))
        left, top, width, height = self.desktop.geometry(program.tray_icon())
        self.desktop.click(left + width // 2, top + height // 2, repeat=2)
        self.assertTrue(wait_until(program.main_window_shown, 5), "the new icon brings the window back")
        self.exit_by_label(program)

    @unittest.skipIf(shutil.which("wmctrl") is None, "wmctrl is missing")
    def test_the_main_window_takes_its_stay_on_top_state_back(self):
        program = self.start_logging()
        main = program.main_window()

        def above():
            return "_NET_WM_STATE_ABOVE" in self.desktop.run(["xprop", "-id", str(main), "_NET_WM_STATE"])

        self.assertTrue(wait_until(above, 5), "the main window stays on top")
        for _ in range(2):
            self.desktop.run(["wmctrl", "-i", "-r", hex(main), "-b", "remove,above"])
            # The clock repaints the window every 100 ms; the repaint asks the state back.
            time.sleep(0.5)
            self.assertTrue(wait_until(above, 5), "on top again after a repaint")
        self.exit_by_label(program)

    def test_switches_do_their_job_and_show_no_window(self):
        self.write("database.db", b"\r\nDisc:today:Ann:CD")
        self.write("old.cd", cp1251("a:Ира\r\nb:вчера\r\nc:DVD"))
        program = self.start("convert")
        self.assertEqual(program.wait_end(20), 0)
        self.assertEqual(program.windows("."), [])
        self.assertIsNone(program.file("old.cd"))
        self.assertTrue(program.file("database.db").startswith(b"\r\nDisc:today:Ann:CD\r\n"))
        program = self.start("nodb")
        self.assertEqual(program.wait_end(20), 0)
        self.assertEqual(program.file("database.db"), b"")

    def drag_by(self, program, window, rectangle, dx, dy, steps=6):
        """Drags the window with the left button from a point of it; its new top-left corner."""
        x, y = program.control_point(rectangle, window)
        self.desktop.move_mouse(x, y)
        self.desktop.move_mouse(x + 1, y)  # a move without the button takes the grab point
        self.desktop.xdotool("mousedown", 1)
        for step in range(1, steps + 1):
            self.desktop.move_mouse(x + 1 + dx * step // steps, y + dy * step // steps)
            time.sleep(0.05)
        self.desktop.xdotool("mouseup", 1)
        time.sleep(0.3)
        return self.desktop.geometry(window)[:2]

    def open_settings(self, program):
        program.click_control(SETTINGS)
        window = program.wait_window("^setup$")
        self.assertFalse(program.windows(Kodrel.MAIN_TITLE), "the main window is hidden")
        time.sleep(0.3)
        return window

    def test_the_settings_window_saves_and_its_changes_take_effect_at_the_next_start(self):
        program = self.start_shown()
        settings = self.open_settings(program)
        self.shot("opened")
        left, top = self.desktop.geometry(settings)[:2]
        self.assertEqual(self.drag_by(program, settings, GROUP_BOX_BACKGROUND, 40, 30), (left + 40, top + 30))

        program.click_control(AUTO_REFRESH, settings)
        program.click_control(LOG_NO, settings)
        program.click_control(INTERVAL, settings)
        program.desktop.key("ctrl+a", "BackSpace")
        program.desktop.type_ascii("2x0-0 00")
        program.click_control(TRANSLUCENT, settings)
        program.click_control(OPACITY, settings)
        program.desktop.key("ctrl+a", "BackSpace")
        program.desktop.type_ascii("200")
        self.shot("changed")
        program.click_control(SAVE, settings)
        saved = b"0\r\nno\r\ndisabled\r\nno\r\n20000\r\nno\r\nyes\r\n200\r\n"
        self.assertTrue(wait_until(lambda: program.file("config.cfg") == saved, 5), program.file("config.cfg"))
        self.assertTrue(program.windows("^setup$"), "the window stays open after saving")

        program.click_control(BACK, settings)
        program.main_window()
        self.assertTrue(wait_until(lambda: not program.windows("^setup$"), 5), "the window closes")
        messages = [STAMPED.match(line).group(3) for line in program.log_lines()]
        self.assertIn("Открыто окно настроек", messages)
        self.assertNotIn("Настройки изменены...", messages, "saving with «Нет» logs nothing")
        self.assertEqual(messages[-2:], ["Выход без изменения настроек...", "Главное окно показано"])
        self.assertLess(messages.index("Открыто окно настроек"), messages.index("Выход без изменения настроек..."))
        self.exit_by_label(program)
        log = program.file("kodrel.log")

        # The next start reads the saved file: translucent windows at 200, the log off.
        program = self.start()
        main = program.skip_splash()
        self.assertTrue(wait_until(lambda: abs(program.desktop.opacity(main) - 200 / 255) < 0.01, 5),
                        program.desktop.opacity(main))
        self.shot("translucent")
        self.exit_by_label(program)
        self.assertEqual(program.file("kodrel.log"), log, "nothing logged with the log off")

    def test_the_settings_window_drags_every_way_each_time_it_opens(self):
        program = self.start_shown()
        for opening in range(1, 9):
            settings = self.open_settings(program)
            left, top = self.desktop.geometry(settings)[:2]
            self.assertEqual(self.drag_by(program, settings, SETTINGS_BACKGROUND, -50, -30), (left - 50, top - 30),
                             f"opening {opening}: dragged left and up")
            self.assertEqual(self.drag_by(program, settings, SETTINGS_BACKGROUND, 50, 30), (left, top),
                             f"opening {opening}: dragged right and down")
            program.click_control(BACK, settings)
            program.main_window()
            self.assertTrue(wait_until(lambda: not program.windows("^setup$"), 5))
        self.exit_by_label(program)

    def close_from_the_window_manager(self, window):
        """Alt+F4 on the window, as the user closes a window through the window manager."""
        self.desktop.xdotool("windowactivate", "--sync", window)
        time.sleep(0.2)
        self.desktop.key("alt+F4")

    def test_closing_the_settings_or_about_window_from_the_window_manager_goes_back_to_the_main_window(self):
        program = self.start_logging()
        settings = self.open_settings(program)
        moved = self.drag_by(program, settings, SETTINGS_BACKGROUND, 40, 30)
        self.close_from_the_window_manager(settings)
        self.assertTrue(wait_until(program.main_window_shown, 5), "the main window did not come back")
        self.assertEqual(program.windows("^setup$"), [])
        messages = [STAMPED.match(line).group(3) for line in program.log_lines()]
        self.assertEqual(messages[-2:], ["Выход без изменения настроек...", "Главное окно показано"])
        settings = self.open_settings(program)
        self.assertEqual(self.desktop.geometry(settings)[:2], moved, "the settings window opens where it was")
        program.click_control(BACK, settings)

        program.click_control(ABOUT)
        about = program.wait_window("^О программе\\.\\.\\.$")
        time.sleep(0.3)
        self.close_from_the_window_manager(about)
        self.assertTrue(wait_until(program.main_window_shown, 5), "the main window did not come back")
        self.assertEqual(program.windows("^О программе"), [])
        self.exit_by_label(program)

    def test_the_about_window_types_its_texts_and_closes(self):
        program = self.start_shown()
        program.click_control(ABOUT)
        about = program.wait_window("^О программе\\.\\.\\.$")
        self.assertFalse(program.windows(Kodrel.MAIN_TITLE), "the main window is hidden")
        early = program.desktop.pixels(about)
        self.assertTrue(wait_until(lambda: program.desktop.pixels(about) != early, 10), "the text grows")
        self.shot("typing")
        # 203 ticks of 100 ms in all, later on a busy machine: the typing has stopped once the
        # picture stays the same for twenty ticks.
        self.assertTrue(self.settled_picture(about, 2, 90), "the typing does not stop")
        self.shot("typed")

        program.click_control(CLOSE, about)
        program.main_window()
        self.assertTrue(wait_until(lambda: not program.windows("^О программе"), 5))
        messages = [STAMPED.match(line).group(3) for line in program.log_lines()]
        self.assertIn('Открыто окно "О программе"', messages)
        self.exit_by_label(program)

    def settled_picture(self, window, still, timeout):
        """The window's picture once it has stayed the same for `still` seconds; None if it kept
        changing for `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            picture = self.desktop.pixels(window)
            if not wait_until(lambda: self.desktop.pixels(window) != picture, still, 0.2):
                return picture
        return None

    def test_the_about_window_follows_a_drag(self):
        program = self.start_shown()
        program.click_control(ABOUT)
        about = program.wait_window("^О программе\\.\\.\\.$")
        time.sleep(0.5)
        left, top = self.desktop.geometry(about)[:2]
        self.assertEqual(self.drag_by(program, about, MAKER_NOTICE, -50, 20), (left - 50, top + 20))

    def mail_address(self):
        """The maker's address the program was built with."""
        return build_setting("KODREL_MAIL_ADDRESS")

    def test_sending_hands_the_log_to_the_mail_client(self):
        self.write("config.cfg", DEFAULT_SETTINGS)
        self.write("database.db", b"")
        env, record, tools = self.stand_in_mail_client()
        cache = os.path.join(tools, "cache")
        env["XDG_CACHE_HOME"] = cache

        def send():
            """Starts the program and clicks «Отправить» in its settings window."""
            program = self.start(env=env)
            program.skip_splash()
            settings = self.open_settings(program)
            program.click_control(SEND, settings)
            return program, settings

        program, settings = send()
        wait_until(program.boxes, 5)
        self.shot("notice")
        self.assertFalse(os.path.exists(record), "the notice comes first")
        program.answer_box()
        self.assertTrue(wait_until(lambda: os.path.exists(record), 10), program.output_so_far())
        with open(record, encoding="utf-8") as handle:
            arguments = handle.read().split("\n")[:-1]
        # The log goes as a copy named "it is a log", in a private folder of the user's cache.
        mail = mail_of(arguments)
        attached = mail["attach"]
        self.assertEqual(mail["options"], ["--utf8", "--attach"])
        self.assertEqual((mail["to"], mail["subject"], mail["body"]),
                         (self.mail_address(), "Kodrel 2.4.3 log", "Лог от пользователя."))
        self.assertEqual(os.path.basename(attached), "it is a log")
        self.assertEqual(os.path.dirname(os.path.dirname(attached)), os.path.join(cache, "kodrel", "mail"))
        self.assertEqual(os.stat(os.path.dirname(attached)).st_mode & 0o777, 0o700)
        self.assertEqual(program.file(attached), program.file("kodrel.log"))
        self.assertFalse(program.boxes(), "a message handed over shows nothing more")
        program.kill()

        # A mail hand-off that refuses, complaining in 200,000 lines, shows a box of one line naming the
        # cause; the window stays usable.
        os.remove(record)
        env["KODREL_TEST_MAIL_REFUSE"] = "no method available for opening mailto"
        program, settings = send()
        program.answer_box()  # the notice
        self.assertTrue(wait_until(program.boxes, 30), "no error box")
        self.assertLess(self.desktop.geometry(program.boxes()[0])[3], 200, "the box holds a short message")
        self.assertIn("no method available for opening mailto", program.output_so_far()[-200:],
                      "the details are on standard error")
        self.assertFalse(os.path.exists(attached), "the next sending clears the older copies")
        self.shot("refused")
        program.answer_box()
        self.assertTrue(program.windows("^setup$"))
        program.click_control(BACK, settings)
        program.main_window()
        self.exit_by_label(program)

        # A client that keeps the hand-off running while it composes has taken the message.
        os.remove(record)
        del env["KODREL_TEST_MAIL_REFUSE"]
        env["KODREL_TEST_MAIL_STAY"] = "30"
        program, settings = send()
        program.answer_box()  # the notice
        self.assertTrue(wait_until(lambda: os.path.exists(record), 10))
        time.sleep(7)
        self.assertFalse(program.boxes(), "no error after the hand-off's five seconds")
        program.click_control(BACK, settings)
        program.main_window()
        self.exit_by_label(program)


    def test_typing_while_the_mouse_rests_on_the_background_comes_out_unscrambled(self):
        program = self.start_shown()
        for field, text in ((EDIT_TITLE, "abcdefghijklmno"), (EDIT_WHEN, "pqrstuvwxyz"), (EDIT_WHO, "abcdefghij")):
            program.click_control(field)
            program.desktop.move_mouse(*program.control_point(BARE_BACKGROUND))
            time.sleep(0.5)  # long enough for the light show to switch Caps Lock several times
            program.desktop.type_ascii(text)
        self.shot("typed")
        program.click_control(WRITE)
        expected = b"\r\nabcdefghijklmno:pqrstuvwxyz:abcdefghij:CD"
        wait_until(lambda: program.file("database.db") == expected, 5)
        self.assertEqual(program.file("database.db"), expected)
        self.assertEqual(self.desktop.lights(), {"Caps Lock": False, "Num Lock": True, "Scroll Lock": False})

        # A click on the background leaves the field: the show runs again.
        program.click_control(BARE_BACKGROUND)
        program.desktop.move_mouse(*program.control_point((BARE_BACKGROUND[0] + 20, BARE_BACKGROUND[1], 10, 10)))
        at_rest = self.desktop.lights()
        self.assertTrue(wait_until(lambda: self.desktop.lights() != at_rest, 10), "the show did not start again")
        self.exit_by_label(program)
        self.assert_lights_restored()

    def assert_lights_restored(self):
        """The lock keys' lights as they were before the program, once it has ended. Its last requests
        may reach a busy server after it has gone, and the server may answer another client first."""
        rest = {"Caps Lock": False, "Num Lock": True, "Scroll Lock": False}
        wait_until(lambda: self.desktop.lights() == rest, 3)
        self.assertEqual(self.desktop.lights(), rest)

    def test_the_light_show_of_a_copy_without_the_keyboard_focus_never_reaches_another_window(self):
        other = tempfile.TemporaryDirectory(prefix="kodrel-desktop-")
        self.addCleanup(other.cleanup)
        shutil.copy(os.path.join(self.folder, "logo.gif"), other.name)
        for name, data in (("config.cfg", DEFAULT_SETTINGS), ("database.db", b"")):
            with open(os.path.join(other.name, name), "wb") as handle:
                handle.write(data)
        typing = Kodrel(self.desktop, os.path.abspath(BINARY), other.name)
        self.programs.append(typing)
        typing_window = typing.skip_splash()
        # To the top left corner, clear of the other copy's windows in the middle of the screen.
        self.drag_by(typing, typing_window, BACKGROUND, -2000, -2000)

        # The other copy's first start waits in its box, its window not yet in use.
        starting = self.start()
        self.assertTrue(wait_until(starting.boxes, 10))
        typing.click_control(EDIT_TITLE, typing_window)
        for _ in range(3):
            typing.desktop.type_ascii("abcdefghijklmnopqrstuvwxyz")
            time.sleep(0.3)

        # Shown and used, then left for the typing copy's field: the mouse resting
        # on its background does not start its show again.
        starting.answer_box()
        starting_window = starting.main_window()  # the splash hands over after its five seconds
        wait_until(lambda: not starting.windows("^Form3"), 10)
        starting.click_control(BARE_BACKGROUND, starting_window)
        at_rest = self.desktop.lights()
        self.assertTrue(wait_until(lambda: self.desktop.lights() != at_rest, 10), "the show did not run")
        rest = {"Caps Lock": False, "Num Lock": True, "Scroll Lock": False}
        for field in (EDIT_WHEN, EDIT_WHO):
            typing.click_control(field, typing_window)
            self.desktop.move_mouse(*starting.control_point(BARE_BACKGROUND, starting_window))
            self.desktop.move_mouse(*starting.control_point((30, 160, 10, 10), starting_window))
            self.assertTrue(wait_until(lambda: self.desktop.lights() == rest, 5), "the lights were not put back")
            for _ in range(3):
                typing.desktop.type_ascii("abcdefghijklmnopqrstuvwxyz")
                time.sleep(0.3)
            self.assertEqual(self.desktop.lights(), rest)

        typing.click_control(WRITE, typing_window)
        letters = b"abcdefghijklmnopqrstuvwxyz" * 3
        expected = b"\r\n" + b":".join([letters] * 3) + b":CD"
        wait_until(lambda: typing.file("database.db") == expected, 5)
        self.assertEqual(typing.file("database.db"), expected)

    def test_a_termination_signal_during_the_show_restores_the_lights(self):
        program = self.start_shown()
        program.desktop.move_mouse(*program.control_point(BARE_BACKGROUND))
        self.assertTrue(wait_until(lambda: self.desktop.lights()["Caps Lock"] or self.desktop.lights()["Scroll Lock"],
                                   10), "the show did not run")
        program.process.terminate()
        self.assertEqual(program.wait_end(10), 0)
        self.assert_lights_restored()
        self.assertTrue(program.log_lines()[-1].endswith("Успешно..."), program.log_lines())

    def test_a_termination_signal_ends_the_program_while_a_box_is_open(self):
        self.write("database.db", b"")
        program = self.start()
        self.assertTrue(wait_until(program.boxes, 10))  # "Файл настроек не существует!..."
        program.process.terminate()
        self.assertEqual(program.wait_end(10), 0)
        self.assert_lights_restored()

    def test_a_start_up_box_held_past_five_seconds_leaves_no_splash_behind(self):
        self.write("database.db", b"")
        program = self.start()
        self.assertTrue(wait_until(program.boxes, 10))  # "Файл настроек не существует!..."
        # The splash hands over after its five seconds while the box waits.
        self.assertTrue(wait_until(lambda: program.windows("^Form3") or program.main_window_shown(), 10))
        self.assertTrue(wait_until(lambda: not program.windows("^Form3"), 10), "the splash stayed")
        program.answer_box()
        program.main_window()
        time.sleep(1)
        self.shot("after-the-box")
        self.assertEqual(program.windows("^Form3"), [], "the splash came back")
        self.exit_by_label(program)

    def test_clearlog_of_a_large_log_asks_first_in_russian(self):
        self.write("database.db", b"")
        self.write("kodrel.log", b"x" * 51201)
        program = self.start("clearlog")
        self.assertTrue(wait_until(program.boxes, 10), "no size question")
        self.shot("question")
        program.answer_box("Escape")  # «Нет»: the switch clears the log all the same
        self.assertEqual(program.wait_end(15), 0)
        self.assertEqual(len(program.log_lines()), 1)
        self.assertTrue(program.log_lines()[0].startswith("Лог очищен "), program.log_lines())

    def test_a_log_that_cannot_be_written_does_not_keep_the_user_from_leaving(self):
        program = self.start_shown()
        log = os.path.join(self.folder, "kodrel.log")
        os.remove(log)
        os.mkdir(log)  # a folder in the log's place: every entry fails, also for root
        program.click_control(EXIT)
        program.answer_box()  # the exit entry's error; the fade goes on
        program.answer_box()  # the closing entry's error; the end goes on
        self.assertEqual(program.wait_end(15), 0, "the program did not end")

    def test_the_selector_list_shows_whole_titles(self):
        titles = ["Сборник лучших песен 1995", "Сборник лучших песен 1996"]
        program = self.start_shown(database=b"".join(b"\r\n" + cp1251(title + ":1:Ann:CD") for title in titles))
        program.click_control(REFRESH)
        left, top, width, height = SELECTOR
        program.click_control((left + width - 12, top, 12, height))  # the arrow drops the list down
        time.sleep(0.5)
        self.shot("list")
        program.desktop.key("Escape")
        self.exit_by_label(program)

    def read_controls(self, accessibility, program, title):
        """The showing objects of the program's window on AT-SPI, the window left out, each checked to
        have a name and a role a screen reader can say."""
        window = accessibility.window(program.pid, title)
        self.assertEqual(window["role"], "frame", "a window, as AT-SPI calls it")

        def controls_of(node):
            """The window's controls and those of its group boxes; a control's parts (a field's scroll
            bars, the selector's list) are read as the control."""
            for child in node["children"]:
                yield child
                if child["role"] == "panel":
                    yield from controls_of(child)

        controls = [node for node in controls_of(window) if "showing" in node["states"]]
        self.assertTrue(controls, f"nothing to read in «{title}»")
        unnamed = [(node["role"], node["path"]) for node in controls if not node["name"].strip()]
        self.assertEqual(unnamed, [], f"controls of «{title}» without a name")
        self.assertEqual([node["name"] for node in controls if node["role"] in ("unknown", "invalid")], [],
                         f"controls of «{title}» without a role")
        return window, controls

    def assert_buttons(self, controls, captions):
        """The window's push buttons are the label buttons with exactly these captions, each pressable."""
        buttons = [node for node in controls if node["role"] == "push button"]
        self.assertEqual(sorted(node["name"] for node in buttons), sorted(captions))
        for node in buttons:
            self.assertIn("Press", node["actions"], node["name"])

    def press(self, accessibility, program, window, name):
        button = accessibility.find(window, name=name, role="push button")
        self.assertEqual(len(button), 1, f"one «{name}» button")
        self.assertTrue(accessibility.act(program.pid, button[0]), f"«{name}» was not pressed")

    @unittest.skipIf(Accessibility.reader_python() is None or shutil.which("dbus-daemon") is None,
                     "no AT-SPI to read the windows with: python3-pyatspi, at-spi2-core and dbus are needed")
    def test_a_screen_reader_reads_every_control_and_presses_the_label_buttons(self):
        accessibility = self.desktop.accessibility()
        self.write("config.cfg", LOG_ON_DELETE_ON)
        self.write("database.db", b"")
        program = self.start(env=accessibility.program_env())
        program.skip_splash()

        main, controls = self.read_controls(accessibility, program, Kodrel.MAIN_TITLE)
        self.assert_buttons(controls, ["Выход", "О программе", build_setting("KODREL_WEB_ADDRESS"), " Считать",
                                       "Считать базу", "Записать", " Удалить", "Настройки", "®", "©", "__"])
        named = {(node["role"], node["name"]) for node in controls}
        for role, name in (("text", "Кто взял:"), ("text", "Когда:"), ("text", "Название CD или DVD:"),
                           ("radio button", "CD"), ("radio button", "DVD"), ("image", "Логотип"),
                           ("text", "Сообщения"), ("combo box", "ВЫБЕРИТЕ ФАЙЛ")):  # the selector: its text
            self.assertIn((role, name), named)
        refresh = accessibility.find(main, name="®", role="push button")[0]
        self.assertEqual(refresh["description"], "Обновить", "the hint the label shows on hovering")

        # Highlighted under the mouse, «[Записать]», the button keeps its name.
        program.desktop.move_mouse(*program.control_point(WRITE))
        program.desktop.move_mouse(*program.control_point((WRITE[0] + 2, WRITE[1], WRITE[2], WRITE[3])))
        self.fill_record(program, "Matrix", "today", "Ann")
        self.press(accessibility, program, main, "Записать")
        expected = b"\r\nMatrix:today:Ann:CD"
        self.assertTrue(wait_until(lambda: program.file("database.db") == expected, 15), program.file("database.db"))

        # «Настройки» opens the settings window, read and left with «Назад»; «О программе» the about
        # window, left with «Закрыть»; «Выход» ends the program.
        self.press(accessibility, program, main, "Настройки")
        settings, controls = self.read_controls(accessibility, program, "setup")
        self.assert_buttons(controls, ["Назад", "Сохранить...", "Конвертировать базу", "Отправить"])
        self.assertIn(("check box", "Авто-обновление"), {(node["role"], node["name"]) for node in controls})
        self.press(accessibility, program, settings, "Назад")
        self.assertTrue(wait_until(lambda: not program.windows("^setup$"), 15), "«Назад» did not close it")
        main = accessibility.window(program.pid, Kodrel.MAIN_TITLE)

        self.press(accessibility, program, main, "О программе")
        about, controls = self.read_controls(accessibility, program, "О программе...")
        self.assert_buttons(controls, ["Закрыть", "Послать Е-mail"])
        self.press(accessibility, program, about, "Закрыть")
        self.assertTrue(wait_until(lambda: not program.windows("^О программе"), 15), "«Закрыть» did not close it")
        main = accessibility.window(program.pid, Kodrel.MAIN_TITLE)

        self.press(accessibility, program, main, "Выход")
        self.assertEqual(program.wait_end(30), 0, "«Выход» did not end the program")
        messages = [STAMPED.match(line).group(3) for line in program.log_lines()]
        self.assertIn("Открыто окно настроек", messages)
        self.assertIn('Открыто окно "О программе"', messages)


if __name__ == "__main__":
    unittest.main()
