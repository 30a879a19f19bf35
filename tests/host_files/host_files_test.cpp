/*
 * Exercises the host side of the DOS file layer against real files, then checks the name rules on
 * their own. Each fixture test works inside a scratch directory and mostly goes through Documents,
 * which opens a DOS name on HostFiles and reads lines from it, so a wrong name mapping shows up as
 * a wrong line or error code. HostFiles keeps state between calls (remembered names, a fallback,
 * an encoding, pending wakes), and several tests depend on the order in which that state is set
 * and the directory changes. Permission cases run in forked children that report through their
 * exit status. The last tests need no files: they compare alias assignment with a slow reference
 * version and check the command tail.
 */
#include "platform/host/files/host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "document/command_tail.h"
#include "document/documents.h"
#include "platform/common/dos_names.h"
#include "platform/host/files/document_argument.h"
#include "platform/host/host_system.h"
#include "runtime/error.h"

namespace rumo {
namespace {

// Runs the operation and turns a RaisedError into its code, with 0 for a normal return. Other
// exceptions pass through. The forked children hand this value straight to _exit, so 0 also means
// success there.
ErrorCode raisedBy(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const RaisedError& error) {
        return error.code;
    }
    return 0;
}

// The temporary stream is destroyed at the end of the statement, so the contents are written out
// and the file closed before the next line of a test runs. Binary mode keeps the CR LF pairs as
// given, and an existing file is replaced.
void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

// Passes every call on and notes the size of every read.
class RecordingFiles : public platform::DosFiles {
  public:
    // Only a reference is kept, so the wrapped object has to outlive this one.
    explicit RecordingFiles(platform::DosFiles& inner) : inner_(inner) {}
    std::uint8_t currentDrive() override { return inner_.currentDrive(); }
    std::optional<std::string> currentDirectory(std::uint8_t drive) override {
        return inner_.currentDirectory(drive);
    }
    platform::OpenResult open(std::string_view name) override { return inner_.open(name); }
    std::uint16_t extendedError() override { return inner_.extendedError(); }
    bool isCharacterDevice(int handle) override { return inner_.isCharacterDevice(handle); }
    bool setRawMode(int handle) override { return inner_.setRawMode(handle); }
    platform::ReadResult read(int handle, std::span<std::uint8_t> buffer) override {
        // Records the size asked for, not the count that came back, and does so before the call.
        readSizes.push_back(buffer.size());
        return inner_.read(handle, buffer);
    }
    void close(int handle) override { inner_.close(handle); }

    std::vector<std::size_t> readSizes;

  private:
    platform::DosFiles& inner_;
};

// Each test runs in a fresh directory of its own, made the working directory. Its name has
// 8.3 form, so that the absolute host path is a valid DOS path as well.
class HostFilesTest : public ::testing::Test {
  protected:
    // Builds the directory that the tests share as their starting point. The working directory
    // belongs to the whole process, so the old one is saved here for TearDown to return to.
    void SetUp() override {
        char pattern[] = "/tmp/rmXXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // mkdtemp has replaced the X's in place, so pattern now holds the real path. It creates
        // the directory with mode 0700; the wider mode set next lets children that have switched
        // to another user still search it.
        directory_ = pattern;
        ::chmod(directory_.c_str(), 0755);
        previous_.resize(4096);
        ASSERT_NE(::getcwd(previous_.data(), previous_.size()), nullptr);
        // getcwd filled only the front of the 4096-byte buffer. Cutting the string at its
        // terminator removes the trailing zero bytes.
        previous_.resize(std::char_traits<char>::length(previous_.c_str()));
        ASSERT_EQ(::chdir(directory_.c_str()), 0);
        writeFile("song.txt", "SONG\r\n");
        writeFile("MiXed.TxT", "MIXED\r\n");
        // This name and the next both reduce to the stem ALONGD, so they compete for the aliases
        // ~1 and ~2.
        writeFile("a long document name.txt", "LONG\r\n");
        writeFile("a long document name 2.txt", "LONG 2\r\n");
        writeFile("\xE6\x9B\xB2.txt", "KYOKU\r\n");          // a kanji name in UTF-8
        writeFile("\xF0\x9F\x98\x80song.txt", "EMOJI\r\n");  // no Shift-JIS form
        ::mkdir("sub", 0755);
        writeFile("sub/inner.txt", "INNER\r\n");
    }

    // Leaves the directory before deleting it. The removal goes through a shell, hence the quotes
    // around the path.
    void TearDown() override {
        ASSERT_EQ(::chdir(previous_.c_str()), 0);
        std::system(("rm -rf '" + directory_ + "'").c_str());
    }

    // Each call opens channel 1 in a new Documents, so no channel carries over from one call to
    // the next, while files_ is shared and keeps what it has learned. A failed open leaves as an
    // exception, which callers catch with raisedBy.
    std::string readFirstLine(const ByteString& name) {
        Documents documents(system_, files_);
        documents.openForInput(name, 1, 10000);
        return documents.readLine(1).str();
    }

    std::string directory_;
    std::string previous_;
    platform::HostSystem system_{""};
    // Constructed before SetUp changes the working directory. The tests therefore hold only if
    // HostFiles looks the directory up when it is called, not when it is built.
    platform::HostFiles files_;
};

TEST_F(HostFilesTest, OpensByRelativeAbsoluteMixedCaseAndShortNames) {
    struct Case {
        ByteString name;
        std::string line;
    };
    // The lower-case requests have to match after folding, and both slashes separate directories.
    // The last file has no Shift-JIS form, so it is reachable only by its alias; that alias starts
    // at ~1 because song.txt keeps its plain name and uses no number.
    const std::vector<Case> cases = {
        {"song.txt", "SONG"},
        {ByteString(directory_ + "/song.txt"), "SONG"},
        {ByteString("C:" + directory_ + "/SONG.TXT"), "SONG"},
        {"mixed.txt", "MIXED"},
        {"sub\\inner.txt", "INNER"},
        {"SUB/INNER.TXT", "INNER"},
        {"alongd~1.txt", "LONG 2"},  // sorted first: " 2" comes before "."
        {"alongd~2.txt", "LONG"},
        {"\x8B\xC8.txt", "KYOKU"},
        {"song~1.txt", "EMOJI"},
    };
    for (const Case& c : cases) {
        // Declared outside the lambda so that a failed open leaves it empty and both the error and
        // the text are reported for the case.
        std::string line;
        EXPECT_EQ(raisedBy([&] { line = readFirstLine(c.name); }), 0) << c.name.str();
        EXPECT_EQ(line, c.line) << c.name.str();
    }
}

TEST_F(HostFilesTest, ListsShortNamesAndStableAliases) {
    std::vector<std::string> names;
    for (const platform::ShortNameEntry& entry : files_.listDirectory(directory_)) {
        names.push_back(entry.dosName);
    }
    // The order is that of the host names' bytes, not of the DOS names: "MiXed" (M is 4D) comes
    // before "a long" (a is 61), and the UTF-8 names, starting with E6 and F0, come last. The same
    // order hands out the alias numbers.
    const std::vector<std::string> expected = {"MIXED.TXT", "ALONGD~1.TXT", "ALONGD~2.TXT",
                                               "SONG.TXT",  "SUB",          "\x8B\xC8.TXT",
                                               "SONG~1.TXT"};
    EXPECT_EQ(names, expected);
}

TEST_F(HostFilesTest, CurrentDirectoryShowsAliasesForLongNames) {
    // substr(5) drops "/tmp/". The rest is put in capitals because mkdtemp may choose small
    // letters, while the DOS directory is reported in capitals.
    const std::string dosDirectory = "TMP\\" + directory_.substr(5);
    std::string upper;
    for (char c : dosDirectory) upper.push_back(static_cast<char>(std::toupper(c)));
    // The two calls count drives differently: here A is 0, so C is 2, while currentDirectory
    // counts A as 1, so C is 3 and 4 asks for D. The directory comes back without a drive or a
    // leading backslash.
    EXPECT_EQ(files_.currentDrive(), 2);
    EXPECT_EQ(files_.currentDirectory(3), upper);
    EXPECT_EQ(files_.currentDirectory(4), std::nullopt);

    ::mkdir("My Music", 0755);
    writeFile("My Music/tune.txt", "TUNE\r\n");
    ASSERT_EQ(::chdir("My Music"), 0);
    // The space is dropped and six characters are kept, so "My Music" becomes MYMUSI~1.
    EXPECT_EQ(files_.currentDirectory(3), upper + "\\MYMUSI~1");
    EXPECT_EQ(readFirstLine("tune.txt"), "TUNE");

    // The host's "/" ends a name even after a UTF-8 byte that Shift-JIS would read as a lead
    // byte ("あ" is E3 81 82).
    ::mkdir("\xE3\x81\x82", 0755);
    ::mkdir("\xE3\x81\x82/in", 0755);
    ASSERT_EQ(::chdir("\xE3\x81\x82/in"), 0);
    EXPECT_EQ(files_.currentDirectory(3), upper + "\\MYMUSI~1\\\x82\xA0\\IN");
}

TEST_F(HostFilesTest, ANameBuiltFromTheCurrentDirectoryStillOpensWhenItsAliasWouldChange) {
    ::mkdir("My Music", 0755);
    writeFile("My Music/tune.txt", "TUNE\r\n");
    ASSERT_EQ(::chdir("My Music"), 0);
    // The program completes its name from the current directory (...\MYMUSI~1); before it
    // opens the file, a sibling that sorts first comes along and would take that alias.
    const std::optional<std::string> directory = files_.currentDirectory(3);
    ASSERT_TRUE(directory);
    ASSERT_TRUE(directory->ends_with("MYMUSI~1"));
    ::mkdir("../My Musia", 0755);
    // "My Musia" sorts before "My Music", so numbering afresh would give it MYMUSI~1 and leave "My
    // Music" with ~2. The new directory is empty, so the open succeeds only if the alias handed
    // out earlier still leads to its first owner.
    const platform::OpenResult opened = files_.open("C:\\" + *directory + "\\TUNE.TXT");
    ASSERT_EQ(opened.error, 0);
    std::uint8_t first = 0;
    EXPECT_EQ(files_.read(opened.handle, std::span(&first, 1)).count, 1u);
    EXPECT_EQ(first, 'T');
    files_.close(opened.handle);
}

TEST_F(HostFilesTest, RefusalsBecomeTheSystemsErrors) {
    struct Case {
        ByteString name;
        ErrorCode error;
    };
    // A file used as a directory and a drive other than C: count as a bad path, not as a missing
    // file. A directory opened as a document is an access error, and a name that does not fit 8.3
    // is refused as a name.
    const Case cases[] = {
        {"missing.txt", kFileNotFound},     {"nodir\\song.txt", kPathNotFound},
        {"song.txt\\x.txt", kPathNotFound}, {"D:\\song.txt", kPathNotFound},
        {"sub", kPathFileAccessError},      {"f*.txt", kBadFileName},
        {"LPT1:", kDeviceUnavailable},      {"a long name.txt", kBadFileName},
    };
    for (const Case& c : cases) {
        Documents documents(system_, files_);
        EXPECT_EQ(raisedBy([&] { documents.openForInput(c.name, 1, 10000); }), c.error)
            << c.name.str();
    }
}

TEST_F(HostFilesTest, UnreadableFileIsAnAccessError) {
    writeFile("secret.txt", "SECRET\r\n");
    // Readable by its owner alone. When the test runs as root, the file belongs to root, and this
    // mode is what shuts out the child after it changes its user id.
    ASSERT_EQ(::chmod("secret.txt", 0600), 0);
    const auto openSecret = [this] {
        Documents documents(system_, files_);
        return raisedBy([&] { documents.openForInput("secret.txt", 1, 10000); });
    };
    // An unprivileged owner is denied by mode 0, so no child process is needed.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod("secret.txt", 0), 0);
        EXPECT_EQ(openSecret(), kPathFileAccessError);
        return;
    }
    // Root reads everything: the child gives up its privileges and reports the error it got.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to go first: once the user id is dropped, the process may no longer change
        // its group. 255 marks a failed drop. _exit skips exit handlers and stdio flushing, which
        // would otherwise run a second time in the forked copy.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
        ::_exit(openSecret());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to compare, so that case fails here. Only the
    // low eight bits of an exit code reach the parent.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kPathFileAccessError);
}

TEST_F(HostFilesTest, ATrailingDotNamesAFileWithoutExtension) {
    writeFile("noext", "NO EXTENSION\r\n");
    struct Case {
        ByteString name;
        std::string line;
    };
    // The dot states an empty extension and is also accepted on a directory. The name that begins
    // with a backslash starts at the drive's root, outside the scratch directory; only the start
    // of its line is known, which is why the check below uses starts_with.
    const std::vector<Case> cases = {
        {"NOEXT.", "NO EXTENSION"},
        {"noext.", "NO EXTENSION"},
        {"SUB.\\INNER.TXT", "INNER"},
        {"\\PROC\\VERSION.", "Linux"},  // a host file the shell knows without extension
    };
    for (const Case& c : cases) {
        std::string line;
        EXPECT_EQ(raisedBy([&] { line = readFirstLine(c.name); }), 0) << c.name.str();
        EXPECT_TRUE(line.starts_with(c.line)) << c.name.str() << ": " << line;
    }
    // Without the dot the player's rule adds ".TXT"; the name alone is still no other file.
    EXPECT_EQ(raisedBy([&] { readFirstLine("noext.txt"); }), kFileNotFound);
}

TEST_F(HostFilesTest, OfNamesDifferingInCaseTheOneWithCapitalsFirstKeepsThePlainName) {
    ::mkdir("twins", 0755);
    writeFile("twins/song.txt", "small\r\n");
    writeFile("twins/Song.txt", "mixed\r\n");
    writeFile("twins/SONG.TXT", "capitals\r\n");
    std::vector<std::string> names;
    for (const platform::ShortNameEntry& entry : files_.listDirectory(directory_ + "/twins")) {
        names.push_back(entry.hostName + "=" + entry.dosName);
    }
    // In byte order capitals precede small letters, so the host names sort as SONG.TXT, Song.txt,
    // song.txt. The first claims the plain name; the other two fold to the same name, find it
    // taken and get ~1 and ~2.
    EXPECT_EQ(names, (std::vector<std::string>{"SONG.TXT=SONG.TXT", "Song.txt=SONG~1.TXT",
                                               "song.txt=SONG~2.TXT"}));
    // The request is spelled exactly like the third host file and still opens the first, because
    // the DOS name decides and not the host's spelling.
    EXPECT_EQ(readFirstLine("twins\\song.txt"), "capitals");
    EXPECT_EQ(readFirstLine("twins\\song~2.txt"), "small");
}

// Root may look into every directory: the cases run in a child that has given up its
// privileges, and each reports the error it got through its exit status.
TEST_F(HostFilesTest, ADirectoryThatMayNotBeLookedIntoDeniesAccess) {
    struct Case {
        const char* what;
        // Unprivileged, the child owns the directory; started as root, it falls under the group or
        // other digits. Each mode denies the same access either way: 0644 gives read without
        // search in every digit, and 0311 gives search without read.
        mode_t mode;
        ByteString name;
        ErrorCode error;
    };
    // clang-format off
    const Case cases[] = {
        {"neither listed nor searched", 0000, "locked\\song.txt",    kPathFileAccessError},
        {"a directory on the way",      0000, "locked\\sub\\x.txt", kPathFileAccessError},
        {"listed but not searched",     0644, "locked\\song.txt",    kPathFileAccessError},
        {"searched but not listed",     0311, "locked\\song.txt",    0},
        {"not listed, no such name",    0311, "locked\\other.txt",   kPathFileAccessError},
    };
    // clang-format on
    ::mkdir("locked", 0755);
    ::mkdir("locked/sub", 0755);
    writeFile("locked/song.txt", "SONG\r\n");
    ::chmod(directory_.c_str(), 0777);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one directory, so its mode is set anew for each, in the parent, which
        // still has the right to change it.
        ASSERT_EQ(::chmod("locked", c.mode), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(255);
            // Created after the privileges are gone, so everything it learns about the directories
            // is learned with the child's rights.
            platform::HostFiles files;
            Documents documents(system_, files);
            ::_exit(raisedBy([&] { documents.openForInput(c.name, 1, 10000); }));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.error);
    }

    // A working directory below one that may be searched but not listed (a home of mode
    // 711) still has a DOS name, and relative names open from it.
    writeFile("locked/sub/x.txt", "X\r\n");
    ASSERT_EQ(::chmod("locked", 0311), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(255);
        // 255, 254 and 253 tell which step failed: dropping privileges, entering the directory, or
        // finding its DOS name. The last statement's status is the error of the open, 0 if it
        // worked.
        if (::chdir("locked/sub") != 0) ::_exit(254);
        platform::HostFiles files;
        const std::optional<std::string> current = files.currentDirectory(3);
        if (!current || !current->ends_with("\\LOCKED\\SUB")) ::_exit(253);
        Documents documents(system_, files);
        ::_exit(raisedBy([&] { documents.openForInput("x.txt", 1, 10000); }));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // A mismatch does not end the test here, so the mode is still restored below. Without read
    // permission an unprivileged rm -rf could not list the directory to empty it.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::chmod("locked", 0755);
}

TEST_F(HostFilesTest, FifoReadsAsACharacterDevice) {
    ASSERT_EQ(::mkfifo("pipe", 0644), 0);
    std::thread writer([] {
        // Opening a FIFO for writing waits until a reader has it open, so this thread starts
        // writing only after openForInput below has opened the other end.
        const int handle = ::open("pipe", O_WRONLY);
        ASSERT_GE(handle, 0);
        // The literal is split because C is a hexadecimal digit and would otherwise be taken into
        // the \x escape.
        const std::string bytes =
            "AB\x1A"
            "C\r\nD";
        EXPECT_EQ(::write(handle, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(handle);
    });
    RecordingFiles recording(files_);
    Documents documents(system_, recording);
    documents.openForInput("pipe", 1, 10000);
    ASSERT_NE(documents.channel(1), nullptr);
    EXPECT_TRUE(documents.channel(1)->isCharacterDevice);
    // On a device 1A does not end the input: it stays in the line, and the text after it is read
    // too.
    EXPECT_EQ(documents.readLine(1), ByteString("AB\x1A"
                                                "C"));
    // No line end follows the D; the writer's close ends this line.
    EXPECT_EQ(documents.readLine(1), ByteString("D"));
    writer.join();
    // End of file is reported as -1, and 0 means there is more to read.
    EXPECT_EQ(documents.atEndOfFile(1), -1);
    // A device is read a byte at a time, so a line is handed over as soon as its end arrives
    // instead of waiting for a full buffer.
    for (std::size_t size : recording.readSizes) EXPECT_EQ(size, 1u);
}

TEST_F(HostFilesTest, FallbackStandsInOnlyForAMissingFileOfThatName) {
    ::mkdir("share", 0755);
    writeFile("share/rumo.doc", "INSTALLED\r\n");
    // The fallback maps a bare DOS name to a host path. The three reads below cover its limits:
    // used when the file is missing here, not used for the same name in another directory, and
    // passed over once a local file exists.
    files_.setFallback("RUMO.DOC", directory_ + "/share/rumo.doc");
    EXPECT_EQ(readFirstLine("RUMO.DOC"), "INSTALLED");
    EXPECT_EQ(raisedBy([&] { readFirstLine("sub\\RUMO.DOC"); }), kFileNotFound);
    writeFile("RUMO.DOC", "LOCAL\r\n");
    EXPECT_EQ(readFirstLine("rumo.doc"), "LOCAL");
}

TEST_F(HostFilesTest, ShellNamesBecomeTheDosNamesTheOpenFinds) {
    ::mkdir("Long Dir", 0755);
    writeFile("Long Dir/x y.txt", "DEEP\r\n");
    writeFile("noext", "NOEXT\r\n");
    ::symlink("../sub", "Long Dir/link");
    struct Case {
        std::string hostPath;
        std::string tail;  // Shift-JIS
        std::string line;
    };
    // The dot in "NOEXT." keeps the player from adding .TXT to it. In the last case the link leads
    // to sub, whose parent is the scratch directory; shortening "link/.." as text would give "Long
    // Dir/song.txt", which does not exist.
    const std::vector<Case> cases = {
        {"song.txt", "SONG.TXT", "SONG"},
        {"./sub/../song.txt", "SONG.TXT", "SONG"},
        {directory_ + "/MiXed.TxT", "MIXED.TXT", "MIXED"},
        {"a long document name.txt", "ALONGD~2.TXT", "LONG"},
        {"\xE6\x9B\xB2.txt", "\x8B\xC8.TXT", "KYOKU"},
        {"\xF0\x9F\x98\x80song.txt", "SONG~1.TXT", "EMOJI"},
        {"sub/inner.txt", "SUB\\INNER.TXT", "INNER"},
        {"Long Dir/x y.txt", "LONGDI~1\\XY~1.TXT", "DEEP"},
        {"noext", "NOEXT.", "NOEXT"},
        // On the host a ".." after a link leaves the link's target, not the link's directory.
        {"Long Dir/link/../song.txt", "SONG.TXT", "SONG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostPath);
        const platform::HostFileName name = files_.dosNameFor(c.hostPath);
        ASSERT_EQ(name.kind, platform::HostFileName::Kind::Named);
        EXPECT_EQ(name.tail, c.tail);
        std::string line;
        // The round trip matters as much as the spelling: the tail handed out has to open the very
        // file that the host path named.
        EXPECT_EQ(raisedBy([&] { line = readFirstLine(ByteString(name.tail)); }), 0);
        EXPECT_EQ(line, c.line);
    }

    // Outside the working directory the name starts at the drive.
    ASSERT_EQ(::chdir("sub"), 0);
    const platform::HostFileName outside = files_.dosNameFor("../a long document name.txt");
    ASSERT_EQ(outside.kind, platform::HostFileName::Kind::Named);
    const std::string dosDirectory = "C:\\" + *files_.currentDirectory(3);
    // dosDirectory ends in \SUB. Cutting at the last backslash gives the parent, where the
    // long-named file lies.
    EXPECT_EQ(outside.tail, dosDirectory.substr(0, dosDirectory.rfind('\\')) + "\\ALONGD~2.TXT");
    EXPECT_EQ(outside.fullName, outside.tail);
    EXPECT_EQ(readFirstLine(ByteString(outside.tail)), "LONG");
    const platform::HostFileName below = files_.dosNameFor("inner.txt");
    EXPECT_EQ(below.tail, "INNER.TXT");
    // Below the working directory the tail stays relative, and only fullName carries the drive and
    // directory.
    EXPECT_EQ(below.fullName, dosDirectory + "\\INNER.TXT");
}

TEST_F(HostFilesTest, AShellNameStillOpensItsFileWhenAnAliasOnTheWayIsNumberedAfresh) {
    // The name is given from C:\ through a directory with an alias (...\MYSONG~1\...); before
    // the program opens it, a sibling that sorts first comes along and would take that alias,
    // as other programs' directories come and go in /tmp.
    ::mkdir("My Songs", 0755);
    writeFile("My Songs/tune.txt", "TUNE\r\n");
    ASSERT_EQ(::chdir("sub"), 0);
    const platform::HostFileName name = files_.dosNameFor("../My Songs/tune.txt");
    ASSERT_EQ(name.kind, platform::HostFileName::Kind::Named);
    // Confirms that the name really passes through an alias; without one, the new sibling could
    // not disturb anything.
    ASSERT_NE(name.fullName.find("MYSONG~1"), std::string::npos) << name.fullName;
    ::mkdir("../My Songa", 0755);
    // "My Songa" sorts before "My Songs" and would take MYSONG~1 if numbered afresh. It is empty,
    // so reading TUNE shows that files_ kept the pairing made by dosNameFor.
    EXPECT_EQ(readFirstLine(ByteString(name.tail)), "TUNE");
}

TEST_F(HostFilesTest, TheDocumentArgumentOpensInTheRunsFilesWhenAnAliasOnTheWayIsNumberedAfresh) {
    // The argument is named before the run's files exist, by files of its own; the run's
    // remember the name, and a sibling that takes the alias meanwhile does not matter.
    ::mkdir("My Songs", 0755);
    writeFile("My Songs/tune.txt", "TUNE\r\n");
    ASSERT_EQ(::chdir("sub"), 0);
    const platform::DocumentArgument argument = platform::documentArgument("../My Songs/tune.txt");
    ASSERT_EQ(argument.error, "");
    ASSERT_NE(argument.tail.find("MYSONG~1"), std::string::npos) << argument.tail;
    // files_ took no part in naming the argument, so the pairing has to be handed over, and this
    // happens before the sibling appears.
    files_.rememberName(argument.named);
    ::mkdir("../My Songa", 0755);
    EXPECT_EQ(readFirstLine(ByteString(argument.tail)), "TUNE");
}

TEST_F(HostFilesTest, TheDocumentArgumentFitsTheCommandTailAndTheFullNameOrIsRefused) {
    // Directories of eight letters below the test's own: "DDDDDDDD\\" is 9 bytes. From the
    // working directory the tail is relative and "C:\\TMP\\RMXXXXXX\\" (16 bytes) goes before
    // it in the full name; from "sub" the tail is the full name from C:\\.
    std::string eleven;
    // The path grows by one level per round, so each parent exists before its child is made.
    for (int i = 0; i < 11; ++i) {
        eleven += "dddddddd/";
        ::mkdir(eleven.c_str(), 0755);
    }
    const std::string twelve = eleven + "dddddddd/";
    ::mkdir(twelve.c_str(), 0755);
    for (const std::string& path :
         {twelve + "fff", twelve + "ffff", eleven + "fffffff.txt", eleven + "ffffffff.txt"}) {
        writeFile(path, "X\r\n");
    }
    struct Case {
        const char* from;
        std::string path;
        // From ".", twelve directories take 108 bytes and "FFF." 4, a tail of 112; with the 16 in
        // front that is 128, and one more letter makes 129. From "sub", 16 + 99 + 11 for
        // "FFFFFFF.TXT" is 126, and one more letter makes 127. The first pair thus tests the full
        // name's limit with a tail that fits, the second pair the tail's limit with a full name
        // that fits.
        std::size_t bytes;    // of the full name given, or the count the refusal names
        const char* refusal;  // nullptr: accepted
    };
    // clang-format off
    const Case cases[] = {
        {".",   twelve + "fff",                  128, nullptr},  // the tail "...\\FFF." 112
        {".",   twelve + "ffff",                 129, "bytes with its drive and directory; DOS file names hold 128"},
        {"sub", "../" + eleven + "fffffff.txt",  126, nullptr},
        {"sub", "../" + eleven + "ffffffff.txt", 127, "bytes; the command tail holds 126 (and its CR)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(::chdir(c.from), 0);
        const platform::DocumentArgument argument = platform::documentArgument(c.path);
        // Returns before the checks, because the next case's directory is relative to this one.
        ASSERT_EQ(::chdir(directory_.c_str()), 0);
        if (c.refusal == nullptr) {
            EXPECT_EQ(argument.error, "");
            EXPECT_EQ(argument.named.fullName.size(), c.bytes) << argument.named.fullName;
        } else {
            EXPECT_EQ(argument.error, "rumo: the DOS name of '" + c.path + "' has " +
                                          std::to_string(c.bytes) + " " + c.refusal);
            // A refused argument leaves no tail behind that could be opened by mistake.
            EXPECT_EQ(argument.tail, "");
        }
    }
}

TEST_F(HostFilesTest, WhatNamesNoHostFileIsNoShellName) {
    // Covers the empty path, a missing file, directories with and without a closing slash, and a
    // file used as a directory.
    for (const std::string hostPath : {"", "nosuch.txt", "sub", "sub/", "/", "song.txt/x"}) {
        EXPECT_EQ(files_.dosNameFor(hostPath).kind, platform::HostFileName::Kind::NoHostFile)
            << "'" << hostPath << "'";
    }
}

// Asks for the end at the break check after a read was woken, as a break key would.
class EndAfterWake : public BreakChecker {
  public:
    // A type of its own, unrelated to the error codes, so the test can tell this ending from a
    // failed read.
    struct Ended {};
    void checkBreak() override {
        // The first check comes before the read waits and passes. The second follows the wake and
        // throws, so the count ends at 2.
        if (++checks > 1) throw Ended{};
    }
    int checks = 0;
};

TEST_F(HostFilesTest, AFifoWithoutWriterOpensAtOnceAndItsReadWakesForTheBreakCheck) {
    ASSERT_EQ(::mkfifo("pipe", 0644), 0);
    Documents documents(system_, files_);
    EndAfterWake breaks;
    documents.setBreakChecker(&breaks);
    documents.openForInput("pipe", 1, 10000);  // would wait for a writer if it blocked
    // The delay gives the read time to start waiting. A wake that came first would not be lost: it
    // stays pending for the next read, as the following test shows.
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        files_.wakeReads();
    });
    EXPECT_THROW(documents.readLine(1), EndAfterWake::Ended);
    waker.join();
    EXPECT_EQ(breaks.checks, 2);
}

TEST_F(HostFilesTest, AFifoReadWaitsThroughWakesAndWritersUntilTheLastWriterLeaves) {
    ASSERT_EQ(::mkfifo("pipe", 0644), 0);
    struct Case {
        // Shift-JIS passes the bytes through unchanged, while UTF-8 turns E3 81 82 into 82 A0. The
        // literals are split before B, which would otherwise be read as part of the hexadecimal
        // escape.
        platform::DocumentEncoding encoding;
        std::string delivered;
    };
    // A UTF-8 character cut by a wake-up arrives whole; under auto the first delivery decides.
    const Case cases[] = {
        {platform::DocumentEncoding::ShiftJis,
         "A\xE3\x81\x82"
         "B"},
        {platform::DocumentEncoding::Utf8,
         "A\x82\xA0"
         "B"},
        {platform::DocumentEncoding::Auto,
         "A\x82\xA0"
         "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.encoding));
        files_.setDocumentEncoding(c.encoding);
        const platform::OpenResult opened = files_.open("C:" + directory_ + "/PIPE");
        ASSERT_EQ(opened.error, 0);
        std::uint8_t byte = 0;
        // Reads a single byte into the shared variable, which holds a new value only when count is
        // 1.
        const auto readOne = [&] { return files_.read(opened.handle, std::span(&byte, 1)); };
        // Sent while nothing is reading: the next read has to return as interrupted, although the
        // FIFO has neither data nor a writer yet.
        files_.wakeReads();
        EXPECT_TRUE(readOne().interrupted);
        // A writer that comes and goes while another keeps the FIFO open ends nothing.
        const int first = ::open("pipe", O_WRONLY);
        // Opened before the first is closed, so the FIFO is never without a writer and the reader
        // must not report an end.
        const int second = ::open("pipe", O_WRONLY);
        ::close(first);
        // E3 is only the first byte of a three-byte UTF-8 character; the other two follow after
        // the wake.
        ASSERT_EQ(::write(second, "A\xE3", 2), 2);
        platform::ReadResult result = readOne();
        ASSERT_EQ(result.count, 1U);
        std::string got(1, static_cast<char>(byte));
        // What came is delivered first; then the read is woken instead of waiting on.
        files_.wakeReads();
        // Collects what can already be delivered. As Shift-JIS that includes E3, so got is
        // "A\xE3"; as UTF-8 the lone byte is held back, and got is still "A" when the interruption
        // comes.
        while (!(result = readOne()).interrupted) {
            ASSERT_EQ(result.count, 1U);
            got += static_cast<char>(byte);
        }
        ASSERT_EQ(::write(second,
                          "\x81\x82"
                          "B",
                          3),
                  3);
        ::close(second);
        while ((result = readOne()).count == 1) got += static_cast<char>(byte);
        // Once the last writer is gone, the end shows as a count of 0 with neither an error nor an
        // interruption, which sets it apart from a wake.
        EXPECT_EQ(result.error, 0);
        EXPECT_FALSE(result.interrupted);
        EXPECT_EQ(got, c.delivered);
        files_.close(opened.handle);
    }
}

TEST_F(HostFilesTest, StandardInputIsADeviceThatGoesOnWhereTheShellLeftIt) {
    writeFile("input.txt", "SKIP\x1A\r\nREST\r\n");
    // Keeps the test runner's own standard input so that it can be put back afterwards.
    const int saved = ::dup(STDIN_FILENO);
    const int input = ::open("input.txt", O_RDONLY);
    ASSERT_EQ(::dup2(input, STDIN_FILENO), STDIN_FILENO);
    ::close(input);
    char skipped[4];
    // Reading past "SKIP" moves the descriptor's file position, as a shell command that consumed
    // part of the input would. The document has to start at the fifth byte.
    ASSERT_EQ(::read(STDIN_FILENO, skipped, 4), 4);
    files_.useStandardInputDocument();
    std::vector<std::string> lines;
    {
        // The inner scope destroys documents while descriptor 0 is still the test's file, before
        // the original is put back.
        Documents documents(system_, files_);
        documents.openForInput(ByteString(std::string(platform::HostFiles::kStandardInputName)), 1,
                               10000);
        EXPECT_TRUE(documents.channel(1)->isCharacterDevice);
        while (documents.atEndOfFile(1) == 0) lines.push_back(documents.readLine(1).str());
    }
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    // A device's Ctrl-Z is a byte like any other.
    EXPECT_EQ(lines, (std::vector<std::string>{"\x1A", "REST"}));
}

// The key is what names are compared by. In the pair 83 61 the second byte equals a small "a" but
// belongs to a double-byte character, so putting it in capitals would name a different one.
TEST(DosNames, FoldedFormOfNamesAndPaths) {
    struct Case {
        std::string name;
        std::string key;
    };
    // clang-format off
    const Case cases[] = {
        {"c:/games/song.txt", "C:\\GAMES\\SONG.TXT"},
        {"C:\\NOEXT.",         "C:\\NOEXT"},            // an empty extension
        {"SUB.\\x.",           "SUB\\X"},
        {".\\..\\a",           ".\\..\\A"},            // dot components are not names
        {"\x83\x61" "b",       "\x83\x61" "B"},        // a trail byte in a-z stays
        {"\x83",              "\x83"},                // a lead byte that ends the name
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(platform::dosNameKey(c.name), c.key) << c.name;
}

TEST(DosNames, ShortNamesAndAliases) {
    EXPECT_TRUE(platform::isShortName("SONG.TXT"));
    EXPECT_TRUE(platform::isShortName("\x8B\xC8"));
    // In turn: an extension of four letters, a base of nine, a space, no base, a dot with nothing
    // after it, and two dots.
    for (const char* name : {"song.text", "ninechars", "a b.txt", ".txt", "song.", "a.b.c"}) {
        EXPECT_FALSE(platform::isShortName(name)) << name;
    }
    // The base including the tilde and number holds eight characters, so the stem shrinks as the
    // number grows: ~1 leaves six (ALONGD), ~12 leaves five (ALONG). Extensions are cut to three
    // letters, and a leading dot does not start one.
    EXPECT_EQ(platform::shortAlias("a long document name.txt", 1), "ALONGD~1.TXT");
    EXPECT_EQ(platform::shortAlias("a long document name.text", 12), "ALONG~12.TEX");
    EXPECT_EQ(platform::shortAlias(".profile", 1), "PROFIL~1");
}

// The assignment as it was first written, counting each alias up from 1: plainly right, and
// quadratic in a directory of many names alike. The assignment must give exactly its names.
std::vector<std::string> aliasesCountedFromOne(const std::vector<std::optional<std::string>>& names,
                                               const std::vector<std::string>& fallbacks) {
    std::vector<std::string> dosNames(names.size());
    std::set<std::string> taken;
    // Real 8.3 names are settled first, over the whole list, so no alias can take a name that a
    // later entry owns. Of entries that fold alike, the first gets the name; the others stay empty
    // and fall to the second loop.
    for (std::size_t index = 0; index < names.size(); ++index) {
        const std::optional<std::string>& name = names[index];
        if (name && platform::isShortName(*name) &&
            taken.insert(platform::dosNameKey(*name)).second) {
            dosNames[index] = platform::dosNameKey(*name);
        }
    }
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (!dosNames[index].empty()) continue;
        const std::string& source = names[index] ? *names[index] : fallbacks[index];
        std::string alias;
        // The insertion in the condition is what claims an alias, and the loop ends when it
        // succeeds. With CHAPTE~1.TXT already taken, "Chapter number 00001.txt" fails with number
        // 1 and claims CHAPTE~2.TXT. On the first pass alias is empty and nothing is inserted.
        for (unsigned number = 1; alias.empty() || !taken.insert(alias).second; ++number) {
            alias = platform::shortAlias(source, number);
        }
        dosNames[index] = alias;
    }
    return dosNames;
}

TEST(DosNames, AliasesAreTheLowestFreeNumbersAsWhenCountedFromOne) {
    using Names = std::vector<std::optional<std::string>>;
    struct Case {
        const char* name;
        Names names;
    };
    // Formats the numbers from 1 to count. The 16 spare bytes leave room for the digits, and the
    // resize cuts the buffer to the length that snprintf returned.
    const auto numbered = [](const std::string& format, int count) {
        Names names;
        for (int number = 1; number <= count; ++number) {
            std::string name(format.size() + 16, '\0');
            name.resize(static_cast<std::size_t>(
                std::snprintf(name.data(), name.size(), format.c_str(), number)));
            names.emplace_back(name);
        }
        return names;
    };
    // Keeps the order of the parts without sorting, and that order decides which entry gets the
    // lower number.
    const auto joined = [](std::initializer_list<Names> parts) {
        Names names;
        for (const Names& part : parts) names.insert(names.end(), part.begin(), part.end());
        return names;
    };
    // Removes names by exact spelling to open gaps. With chapt~57.txt and CHAP~400.TXT left out,
    // the five chapter files should take CHAPT~57, CHAP~400 and then CHA~1000 to CHA~1002.
    const auto without = [](Names names, std::initializer_list<const char*> left) {
        for (const char* name : left) std::erase(names, std::optional<std::string>(name));
        return names;
    };
    // Names from a few letters, so that bases, extensions and cut stems meet often.
    const auto random = [](unsigned seed, int count) {
        // A fixed seed yields the same names on every run, so a failure can be repeated.
        std::uint32_t state = seed;
        const auto next = [&state](std::uint32_t below) {
            state = state * 1103515245u + 12345u;
            // The upper bits are used because the low bits of such a generator repeat after short
            // cycles. The result lies between 0 and below - 1, so below must not be 0.
            return (state >> 16) % below;
        };
        const std::string pieces[] = {"a", "B", "c",      " ",     "\x93\xFA", "\xB1", "~1",
                                      "~", "+", "chapte", "CHAPT", "~12",      "1"};
        Names names;
        for (int i = 0; i < count; ++i) {
            std::string name;
            // One to nine pieces per name. The 13 is the length of pieces and has to change along
            // with it.
            for (std::uint32_t n = next(9) + 1; n > 0; --n) name += pieces[next(13)];
            if (next(3) != 0) name += next(2) == 0 ? ".txt" : ".Te~";
            if (next(40) == 0) {
                names.emplace_back(std::nullopt);
            } else {
                names.emplace_back(name);
            }
        }
        // An empty optional sorts before every string, so the entries that rely on fallbacks come
        // first.
        std::sort(names.begin(), names.end());
        return names;
    };
    // clang-format off
    const Case cases[] = {
        {"aliases that meet real 8.3 names, also past ~9 where the stem is cut",
         joined({{"CHAPTE~1.TXT", "CHAPTE~3.TXT", "chapt~10.txt", "CHAPT~11.TXT", "CHAP~100.TXT"},
                 numbered("Chapter number %05d.txt", 150)})},
        {"real 8.3 names that hold every alias up to ~999 but two",
         without(joined({numbered("CHAPTE~%d.TXT", 9), numbered("chapt~%d.txt", 99),
                         numbered("CHAP~%d.TXT", 999), numbered("Chapter number %05d.txt", 5)}),
                 {"chapt~57.txt", "CHAP~400.TXT"})},
        {"names that differ only in case, and their aliases",
         {"SONG.TXT", "SONG~1.TXT", "Song.txt", "song.txt", "song.txt~", "SONG~2.TXT"}},
        {"runs whose stems part before ~10 and meet after it",
         joined({numbered("ChapteA %d.txt", 150), numbered("ChapteB %d.txt", 150),
                 numbered("ChaptX %d.txt", 120), numbered("ChapZZZ %d.txt", 150),
                 numbered("Chapte %d", 30), numbered("Chapte %d.t", 30)})},
        {"Shift-JIS names: a pair is never cut, the stem shrinks by whole characters",
         joined({numbered("\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x89\xCC %d.txt", 120),
                 numbered("\x93\xFA\x96\x7B\x8C\xEA\x82%d.txt", 20),
                 numbered("A\x93\xFA\x96\x7B\x8C\xEA %d.txt", 120),
                 numbered("\xB1\xB2\xB3\xB4\xB5\xB6\xB7 %d.txt", 15)})},
        {"names with no Shift-JIS form take their aliases from their fallbacks",
         {std::nullopt, std::nullopt, "song long.txt", std::nullopt, "+++.txt", "+++.txt"}},
        {"dot names, long extensions and no valid character",
         {".profile", ".profile2", "a.b.c", "...", "+", "++", "a long name.text", "a long name.textual"}},
        {"random names, seed 1", random(1, 3000)},
        {"random names, seed 2", random(2, 3000)},
        {"random names, seed 3", random(3, 600)},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::vector<std::string> fallbacks(c.names.size());
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            // Only entries without a name get a fallback. The two texts alternate by index, so
            // several entries share one source and have to be told apart by number.
            if (!c.names[i]) fallbacks[i] = i % 2 == 0 ? "song long.txt" : "+";
        }
        const std::vector<std::string> expected = aliasesCountedFromOne(c.names, fallbacks);
        const std::vector<std::string> assigned = platform::assignDosNames(c.names, fallbacks);
        // Checked first, because the loop below indexes both lists by the same position.
        ASSERT_EQ(assigned.size(), expected.size()) << c.name;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(assigned[i], expected[i])
                << c.name << ": entry " << i << " " << c.names[i].value_or("(no Shift-JIS form)");
        }
    }
}

TEST(HostSystem, GivesTheTailFromMainAndAModernVersion) {
    platform::HostSystem system("  song.txt ");
    EXPECT_EQ(system.version().major, 5);
    // The tail loses its leading spaces and is put in capitals, but the trailing space stays.
    EXPECT_EQ(commandTail(system), ByteString("SONG.TXT "));
}

}  // namespace
}  // namespace rumo
