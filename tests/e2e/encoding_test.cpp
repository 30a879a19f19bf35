// The real program given today's documents: the encoding it reads a document in reaches it
// from the command line, and the text it writes to a redirected output shows the conversion.

#include "e2e_support.h"

namespace rumo::e2e {
namespace {

class Encoding : public ProgramTest {
  protected:
    // The text a play of `bytes` writes to its redirected output, after the banner's line.
    std::string textOf(const std::string& bytes, std::vector<std::string> options) {
        writeFile(dir_ / "song.txt", bytes);
        Launch run;
        options.insert(options.end(), {"--sound", "off", "song.txt"});
        run.arguments = options;
        run.directory = dir_.path();
        run.standardInput = "/dev/zero";  // key polls read NUL bytes, which they ignore
        const Ending ending = Child(run).wait(20000ms);
        EXPECT_TRUE(ending.exited);
        EXPECT_EQ(ending.exitCode, 0) << ending.standardError;
        const std::size_t afterBanner = ending.standardOutput.find("\r\n");
        return afterBanner == std::string::npos ? ""
                                                : ending.standardOutput.substr(afterBanner + 2);
    }
};

TEST_F(Encoding, EachEncodingReadsTheDocumentByItsRule) {
    const std::string utf8 = "\xEF\xBB\xBF\xE6\x97\xA5\xE6\x9C\xAC\nA\xF0\x9F\x8E\xB5\n";
    const std::string shiftJis = "\x93\xFA\x96\x7B\r\nA\x81\xAC\r\n";
    EXPECT_EQ(textOf(utf8, {}), shiftJis);
    EXPECT_EQ(textOf(utf8, {"--encoding", "utf-8"}), shiftJis);
    EXPECT_EQ(textOf(shiftJis, {}), shiftJis);
    // LF line ends: converted under auto, as stored (a LF inside the line) under shift-jis.
    const std::string crLf = textOf("AB\r\nC\r\n", {"--encoding=shift-jis"});
    EXPECT_EQ(textOf("AB\nC\n", {}), crLf);
    EXPECT_NE(textOf("AB\nC\n", {"--encoding=shift-jis"}), crLf);
}

// Under auto the first non-ASCII bytes decide, however late they come: a file whose first
// 64 KiB are ASCII, a pipe or a FIFO whose first delivery is a line of ASCII; and a sequence
// that the file's end cuts is no UTF-8.
TEST_F(Encoding, AutoIsDecidedByTheFirstNonAsciiBytes) {
    const std::string shiftJis = "\x93\xFA\x96\x7B\x8C\xEA\r\n\x82\xA0\x82\xA2\r\n";
    std::string ascii;
    while (ascii.size() < 70000) ascii += "CDEFGAB CDEFGAB\r\n";
    const std::string late = textOf(ascii + shiftJis, {});
    EXPECT_TRUE(late.starts_with(ascii));
    EXPECT_EQ(late.substr(std::min(late.size(), ascii.size())), shiftJis);
    const std::string cut = "ABC \xC3";  // Shift-JIS: "ABC" and a half-width katakana
    EXPECT_EQ(textOf(cut, {}), textOf(cut, {"--encoding", "shift-jis"}));
    EXPECT_NE(textOf(cut, {}), textOf(cut, {"--encoding", "utf-8"}));

    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0644), 0);
    struct Case {
        const char* name;
        std::string standardInput;
        std::string document;
    };
    const Case cases[] = {
        {"a pipe", (dir_ / "pipe").string(), "-"},
        {"a FIFO", "/dev/zero", "pipe"},
    };
    for (const Case& c : cases) {
        Launch run;
        run.arguments = {"--sound", "off", c.document};
        run.directory = dir_.path();
        run.standardInput = c.standardInput;
        Child child(run);
        // The FIFO opens for writing once the program has opened it for reading.
        int writer = -1;
        waitFor([&] {
            writer = open((dir_ / "pipe").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return writer >= 0;
        });
        ASSERT_GE(writer, 0) << c.name << ": the program did not open the FIFO";
        ASSERT_EQ(write(writer, "Title\n", 6), 6) << c.name;
        // The line arrives as a delivery of its own: the rest comes once it has been played.
        EXPECT_TRUE(
            waitFor([&] { return readFile(dir_ / "stdout").ends_with("Title\r\n"); }, 10000ms))
            << c.name;
        ASSERT_EQ(write(writer, shiftJis.data(), shiftJis.size()),
                  static_cast<ssize_t>(shiftJis.size()))
            << c.name;
        close(writer);
        const Ending ending = child.wait(20000ms);
        EXPECT_EQ(ending.exitCode, 0) << c.name << ": " << ending.standardError;
        const std::size_t afterBanner = ending.standardOutput.find("\r\n");
        ASSERT_NE(afterBanner, std::string::npos) << c.name;
        EXPECT_EQ(ending.standardOutput.substr(afterBanner + 2), "Title\r\n" + shiftJis) << c.name;
    }
}

}  // namespace
}  // namespace rumo::e2e
