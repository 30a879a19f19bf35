// The real program given today's documents: the encoding it reads a document in reaches it
// from the command line, and the text it writes to a redirected output shows the conversion.

#include "e2e_support.h"

namespace rumo::e2e {
namespace {

class Encoding : public ::testing::Test {
  protected:
    void SetUp() override {
        if (binaryPath().empty()) GTEST_SKIP() << "RUMO_BINARY is not set";
    }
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
    ScratchDirectory dir_;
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

}  // namespace
}  // namespace rumo::e2e
