// The real program in a window on a virtual X server (Xvfb): what the window shows, read back
// from the window itself, equals a drawing of the screen dump made by a second renderer
// (window_reference.py); keys typed into the window reach the program; and without a display
// --window says so and ends with status 2.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/shift_jis.h"
#include "tests/support/tmux_pane.h"

namespace rumo::e2e {
namespace {

// A private X server for the test (scripts/virtual-display starts it): its display.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(const fs::path& directory) : directory_(directory) {
        const std::string display =
            shell(std::string("'") + RUMO_SOURCE_DIR + "/scripts/virtual-display' start '" +
                  directory_.string() + "' 2>/dev/null");
        if (display.size() > 1 && display.front() == ':') {
            display_ = display.substr(0, display.find('\n'));
        }
    }
    ~VirtualDisplay() { stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& display() const { return display_; }
    // Runs an X client command on this display.
    std::string run(const std::string& command) const {
        return shell("DISPLAY=" + display_ + " " + command + " 2>&1");
    }
    // Ends the server, as a user's X server ends under its clients.
    void stop() {
        shell(std::string("'") + RUMO_SOURCE_DIR + "/scripts/virtual-display' stop '" +
              directory_.string() + "'");
    }

  private:
    fs::path directory_;
    std::string display_;
};

// The environment a windowed run needs under the sanitizers. SDL2's X11 video and the
// libraries it loads (D-Bus, Xlib) keep allocations and threads of their own to the process's
// end, which the sanitizers would report as the program's; the program's own code is checked
// by every other test.
std::vector<std::string> sanitizerEnvironment(const fs::path& directory) {
    writeFile(directory / "tsan.supp",
              "race:libSDL2\nrace:libX11\nrace:libxcb\nrace:libdbus\n"
              "deadlock:libSDL2\n");
    return {"ASAN_OPTIONS=detect_leaks=0",
            "TSAN_OPTIONS=suppressions=" + (directory / "tsan.supp").string()};
}

class Window : public testing::TmuxPaneTest {
  protected:
    void SetUp() override {
        if (binaryPath().empty()) GTEST_SKIP() << "RUMO_BINARY is not set";
        if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
        if (x_.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
    }

    // The program in a terminal pane, its window on the virtual display.
    void start(const std::vector<std::string>& arguments) {
        std::string command = "env DISPLAY=" + x_.display();
        for (const std::string& setting : sanitizerEnvironment(dir_.path())) {
            command += " " + setting;
        }
        command += " '" + binaryPath() + "' --window";
        for (const std::string& argument : arguments) command += " '" + argument + "'";
        startInPane(dir_.path(), command);
    }
    // The id of the program's window once it is mapped.
    // The id of the program's window once it is mapped, or empty after a generous wait
    // (a loaded machine starts a debug build slowly).
    std::string windowId() {
        std::string id;
        const bool mapped = waitFor(
            [&] {
                id = x_.run("xdotool search --onlyvisible --name 'rumo$'");
                return !id.empty() && id.find_first_not_of("0123456789\n") == std::string::npos;
            },
            20000ms);
        if (!mapped) return "";
        return id.substr(0, id.find('\n'));
    }
    // What to show when the window never came.
    std::string whyNoWindow() {
        return "windows: " + x_.run("xdotool search --name rumo") + "terminal:\n" + screen() +
               "the X server's log:\n" + readFile(dir_ / "x" / "xvfb.log");
    }

    ScratchDirectory dir_;
    VirtualDisplay x_{dir_ / "x"};
};

// Documents the screen shows in the ways the machine draws: the banner as a cyan reverse bar
// over white text, kanji and half-width kana, a kanji that would start in column 80 wrapped to
// the next row, and (26 lines) a screen that has scrolled.
std::string shortDocument() {
    return "rumo " + testing::shiftJis("文章を音楽に、日本語のかなカナ") + "\r\n" +
           std::string(79, 'x') + testing::shiftJis("端") + "\r\n" + testing::shiftJis("ｶﾀｶﾅ 終") +
           "\r\n";
}

std::string scrollingDocument() {
    std::string text;
    for (int line = 1; line <= 26; ++line) {
        text +=
            "line " + std::to_string(line) + " " + testing::shiftJis("日本語のかなカナ") + "\r\n";
    }
    return text + shortDocument();
}

TEST_F(Window, ShowsTheScreenAsTheMachineDrewIt) {
    if (shell("command -v python3 2>/dev/null").empty()) GTEST_SKIP() << "python3 is missing";
    struct Case {
        const char* name;
        std::string document;
        bool bannerShown;
    };
    const Case cases[] = {
        {"SHORT.TXT", shortDocument(), true},
        {"SCROLLED.TXT", scrollingDocument(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir_ / c.name, c.document);
        fs::remove(dir_ / "post");
        start({"--sound", "off", "--screen-dump", "dump.txt", "--window-snapshot", "window.png",
               c.name});
        expectRestored("0");
        const std::string compared = shell(
            "cd '" + dir_.path().string() + "' && python3 '" + std::string(RUMO_SOURCE_DIR) +
            "/tests/window/window_reference.py' dump.txt window.png reference.png 2>&1; echo $?");
        EXPECT_TRUE(compared.ends_with("\n0\n")) << compared;
        // The dump shows what the case means to compare.
        const std::string dump = readFile(dir_ / "dump.txt");
        EXPECT_NE(dump.find(std::string(79, 'x') + " \n端"), std::string::npos) << dump;
        const std::size_t attributes = dump.find("A5A5A5");
        EXPECT_EQ(attributes != std::string::npos, c.bannerShown) << dump;
        // README's picture of the window is this one: RUMO_WINDOW_PICTURE=doc/window.png keeps it.
        const char* keep = std::getenv("RUMO_WINDOW_PICTURE");
        if (keep != nullptr && c.bannerShown) {
            fs::copy_file(dir_ / "window.png", keep, fs::copy_options::overwrite_existing);
        }
    }
}

TEST_F(Window, KeysTypedIntoTheWindowReachTheProgramAndEscEndsIt) {
    std::string document;
    for (int i = 0; i < 40; ++i) document += "abcdefghij\r\n";
    writeFile(dir_ / "LONG.TXT", document);
    start({"--sound", "silent", "--tone-log", "tones.txt", "LONG.TXT"});
    const std::string id = windowId();
    ASSERT_FALSE(id.empty()) << whyNoWindow();
    // Ten Ups raise the tempo from 120 to 170: the notes get shorter.
    ASSERT_TRUE(waitFor([&] { return readFile(dir_ / "tones.txt").size() > 200; }));
    std::string sent;
    for (int i = 0; i < 10; ++i) sent += x_.run("xdotool key --window " + id + " Up");
    ASSERT_TRUE(waitFor([&] {
        std::istringstream log(readFile(dir_ / "tones.txt"));
        std::uint64_t tick = 0;
        std::string kind;
        int firstTicks = 0;
        for (std::string line; std::getline(log, line);) {
            std::istringstream words(line);
            int ticks = 0;
            if (!(words >> tick >> kind >> ticks) || kind != "note") continue;
            if (firstTicks == 0) firstTicks = ticks;
            if (ticks < firstTicks * 3 / 4) return true;
        }
        return false;
    })) << "window "
        << id << ": " << sent << x_.run("xdotool search --name rumo")
        << x_.run("xdotool getwindowname " + id);
    // The window's title carries the play's status.
    EXPECT_TRUE(waitFor([&] {
        return x_.run("xdotool getwindowname " + id) == "LONG.TXT - tempo 170 - rumo\n";
    })) << x_.run("xdotool getwindowname " + id);
    x_.run("xdotool key --window " + id + " Escape");
    expectRestored("0");
    // The window is gone with the program.
    EXPECT_EQ(x_.run("xdotool search --onlyvisible --name 'rumo$'"), "");
}

TEST_F(Window, TheSystemsMessagesShowInTheWindowAndTheTerminalIsLeftAlone) {
    start({"--sound", "off", "--screen-dump", "dump.txt", "NOSUCH"});
    const std::string id = windowId();
    ASSERT_FALSE(id.empty()) << whyNoWindow();
    // The report and the key prompt wait for a key, typed into the window; the prompt drops
    // the keys typed before it, so the key is typed again until the program has ended.
    EXPECT_TRUE(waitFor([&] {
        x_.run("xdotool key --window " + id + " x");
        return waitFor([&] { return ended(); }, 300ms);
    }));
    expectRestored("1");
    const std::string dump = readFile(dir_ / "dump.txt");
    EXPECT_NE(dump.find("ファイルが見つかりません(ERR=53)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("何かキーを押してください"), std::string::npos) << dump;
    EXPECT_EQ(screen().find("ERR=53"), std::string::npos) << screen();
}

// What a window manager sends a window when the user closes it: WM_DELETE_WINDOW, from
// Debian's python3-xlib (the system's own Python).
constexpr const char* kCloseWindow =
    "from Xlib import display, X, protocol\n"
    "import sys\n"
    "d = display.Display()\n"
    "w = d.create_resource_object('window', int(sys.argv[1]))\n"
    "w.send_event(protocol.event.ClientMessage(window=w, client_type=d.intern_atom("
    "'WM_PROTOCOLS'), data=(32, [d.intern_atom('WM_DELETE_WINDOW'), X.CurrentTime, 0, 0, 0])))\n"
    "d.flush()\n";

TEST_F(Window, ClosingTheWindowEndsTheProgramInOrderAsAHangUpDoes) {
    if (!shell("/usr/bin/python3 -c 'import Xlib' 2>&1").empty()) {
        GTEST_SKIP() << "python3-xlib is missing";
    }
    std::string document;
    for (int i = 0; i < 40; ++i) document += "abcdefghij\r\n";
    writeFile(dir_ / "LONG.TXT", document);
    writeFile(dir_ / "close_window.py", kCloseWindow);
    start({"--sound", "silent", "LONG.TXT"});
    const std::string id = windowId();
    ASSERT_FALSE(id.empty()) << whyNoWindow();
    const std::string closed =
        x_.run("/usr/bin/python3 '" + (dir_ / "close_window.py").string() + "' " + id);
    EXPECT_EQ(closed, "");
    expectRestored("129");
}

// The last line of the tone log, once the program has ended.
std::string lastLine(const std::string& text) {
    const std::size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

// The notes logged so far: each one drawn a character.
std::size_t notesLogged(const fs::path& log) {
    const std::string text = readFile(log);
    std::size_t notes = 0;
    for (std::size_t at = text.find(" note "); at != std::string::npos;
         at = text.find(" note ", at + 1)) {
        ++notes;
    }
    return notes;
}

// Whatever size the user gives the window, down to a single dot or a sliver below one row of
// cells, it is drawn (scaled down to a whole factor of at least 1, and clipped) while the
// document plays on.
TEST_F(Window, AWindowOfAnySizeIsDrawnAndThePlayGoesOn) {
    std::string document;
    for (int i = 0; i < 40; ++i) document += "abcdefghij\r\n";
    writeFile(dir_ / "LONG.TXT", document);
    start({"--sound", "silent", "--tone-log", "tones.txt", "LONG.TXT"});
    const std::string id = windowId();
    ASSERT_FALSE(id.empty()) << whyNoWindow();
    for (const char* size : {"640 15", "1 1", "641 16", "3 700", "1283 801", "639 399"}) {
        SCOPED_TRACE(size);
        x_.run("xdotool windowsize " + id + " " + size);
        // A few characters drawn at this size, each a row sent to the display.
        const std::size_t notes = notesLogged(dir_ / "tones.txt");
        ASSERT_TRUE(waitFor([&] { return notesLogged(dir_ / "tones.txt") >= notes + 4; }))
            << readFile(dir_ / "rc") << screen();
    }
    x_.run("xdotool key --window " + id + " Escape");
    expectRestored("0");
}

// The display lost under the window (the window destroyed by the server, or the server gone)
// ends the program in order as a hang-up does: the sound faded, the tone log complete.
TEST_F(Window, ALostDisplayEndsTheProgramInOrderAsAHangUpDoes) {
    std::string document;
    for (int i = 0; i < 40; ++i) document += "abcdefghij\r\n";
    writeFile(dir_ / "LONG.TXT", document);
    // The server's end comes last: the display is gone for good after it.
    for (const bool serverEnds : {false, true}) {
        SCOPED_TRACE(serverEnds ? "the server ended" : "the window killed");
        fs::remove(dir_ / "tones.txt");
        start({"--sound", "silent", "--tone-log", "tones.txt", "LONG.TXT"});
        const std::string id = windowId();
        ASSERT_FALSE(id.empty()) << whyNoWindow();
        ASSERT_TRUE(waitFor([&] { return notesLogged(dir_ / "tones.txt") >= 4; }));
        if (serverEnds) {
            x_.stop();
        } else {
            x_.run("xdotool windowkill " + id);
        }
        expectRestored("129");
        const std::string log = readFile(dir_ / "tones.txt");
        EXPECT_TRUE(lastLine(log).ends_with(" reset")) << log;
    }
}

// A desktop starts the program from its entry (rumo --window %f) with standard input
// /dev/null and standard output a log, not a terminal: the window is the console all the
// same, so the document plays to its end in the window and nothing goes to the log.
TEST(WindowFromADesktop, IsTheConsoleWhateverTheStandardStreamsAre) {
    if (binaryPath().empty()) GTEST_SKIP() << "RUMO_BINARY is not set";
    ScratchDirectory dir;
    VirtualDisplay x{dir / "x"};
    if (x.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
    writeFile(dir / "SONG.TXT", "abc\r\ndef\r\n");
    Launch launch;
    launch.arguments = {"--window", "--sound", "off", "--screen-dump", "dump.txt", "SONG.TXT"};
    launch.directory = dir.path();
    launch.environment = sanitizerEnvironment(dir.path());
    launch.environment.push_back("DISPLAY=" + x.display());
    const Ending ending = runToEnd(launch);
    ASSERT_TRUE(ending.finished);
    EXPECT_EQ(ending.exitCode, 0) << ending.standardError;
    EXPECT_EQ(ending.standardOutput, "");
    const std::string dump = readFile(dir / "dump.txt");
    for (const char* row : {"abc", "def"}) {
        EXPECT_NE(dump.find("\n" + std::string(row) + std::string(77, ' ') + "\n"),
                  std::string::npos)
            << row << " in\n"
            << dump;
    }
}

TEST(WindowWithoutDisplay, SaysSoAndEndsWithStatusTwo) {
    if (binaryPath().empty()) GTEST_SKIP() << "RUMO_BINARY is not set";
    ScratchDirectory dir;
    Launch launch;
    launch.arguments = {"--window", "--sound", "off"};
    launch.directory = dir.path();
    launch.environment = {"DISPLAY=", "WAYLAND_DISPLAY="};
    const Ending ending = runToEnd(launch);
    ASSERT_TRUE(ending.finished);
    EXPECT_EQ(ending.exitCode, 2);
    EXPECT_NE(ending.standardError.find("--window needs a display"), std::string::npos)
        << ending.standardError;
    EXPECT_EQ(std::count(ending.standardError.begin(), ending.standardError.end(), '\n'), 1)
        << ending.standardError;
    EXPECT_EQ(ending.standardOutput, "");
}

// A display that does not answer is no display: SDL would fall back to a driver that shows
// nothing, and the program would play on in a window no one sees, its keys lost. A driver
// asked for by SDL_VIDEODRIVER is taken as asked, one that shows nothing among them.
TEST(WindowWithoutDisplay, ADisplayThatDoesNotAnswerIsNone) {
    if (binaryPath().empty()) GTEST_SKIP() << "RUMO_BINARY is not set";
    ScratchDirectory dir;
    writeFile(dir / "SONG.TXT", "abc\r\n");
    // A display number far above those servers take, with no server behind it.
    int unused = 917;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(unused)) ||
           fs::exists("/tmp/.X" + std::to_string(unused) + "-lock")) {
        ++unused;
    }
    struct Case {
        std::vector<std::string> environment;
        int exitCode;
    };
    const Case cases[] = {
        {{"DISPLAY=:" + std::to_string(unused)}, 2},
        {{"DISPLAY=garbage"}, 2},
        {{"DISPLAY=", "WAYLAND_DISPLAY=wayland-" + std::to_string(unused)}, 2},
        {{"DISPLAY=", "SDL_VIDEODRIVER=offscreen"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment.back());
        Launch launch;
        launch.arguments = {"--window", "--sound", "off", "SONG.TXT"};
        launch.directory = dir.path();
        launch.environment = sanitizerEnvironment(dir.path());
        launch.environment.push_back("WAYLAND_DISPLAY=");
        launch.environment.push_back("XDG_RUNTIME_DIR=" + dir.path().string());
        launch.environment.insert(launch.environment.end(), c.environment.begin(),
                                  c.environment.end());
        const Ending ending = runToEnd(launch, 10000ms);
        ASSERT_TRUE(ending.finished) << "still playing in a window no one sees";
        EXPECT_EQ(ending.exitCode, c.exitCode) << ending.standardError;
        EXPECT_EQ(ending.standardOutput, "");
        if (c.exitCode == 0) {
            EXPECT_EQ(ending.standardError, "");
            continue;
        }
        EXPECT_NE(ending.standardError.find("--window needs a display"), std::string::npos)
            << ending.standardError;
        EXPECT_EQ(std::count(ending.standardError.begin(), ending.standardError.end(), '\n'), 1)
            << ending.standardError;
    }
}

// A font file that is no font is refused at the start, in one line naming it, whatever it
// is: endless, a FIFO no one writes, a directory, or a gzip bomb. The font is read before the
// display is looked for, so no display is needed.
TEST(WindowFont, AFileThatIsNoFontIsRefusedInOneLineNamingIt) {
    if (binaryPath().empty()) GTEST_SKIP() << "RUMO_BINARY is not set";
    ScratchDirectory dir;
    writeFile(dir / "SONG.TXT", "abc\r\n");
    ASSERT_EQ(shell("cd '" + dir.path().string() +
                    "' && mkfifo fifo.pcf && mkdir fonts.pcf && "
                    "head -c 64M /dev/zero | gzip -1 > bomb.pcf.gz && echo made"),
              "made\n");
    for (const std::string font : {"/dev/zero", "fifo.pcf", "fonts.pcf", "bomb.pcf.gz"}) {
        SCOPED_TRACE(font);
        Launch launch;
        launch.arguments = {"--window", "--window-font", font, "--sound", "off", "SONG.TXT"};
        launch.directory = dir.path();
        launch.environment = sanitizerEnvironment(dir.path());
        launch.environment.push_back("DISPLAY=");
        launch.environment.push_back("WAYLAND_DISPLAY=");
        const Ending ending = runToEnd(launch, 10000ms);
        ASSERT_TRUE(ending.finished) << "still reading the font";
        EXPECT_EQ(ending.exitCode, 2) << ending.standardError;
        EXPECT_EQ(std::count(ending.standardError.begin(), ending.standardError.end(), '\n'), 1)
            << ending.standardError;
        EXPECT_NE(ending.standardError.find("--window-font " + font + ": "), std::string::npos)
            << ending.standardError;
        EXPECT_EQ(ending.standardError.find("xfonts-shinonome"), std::string::npos)
            << ending.standardError;
    }
}

}  // namespace
}  // namespace rumo::e2e
