// Count and recursive save of a folder, on a small file system built in code.
#include "wizard/results/folder_save.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fake_results_adapter.h"
#include "platform/temp_folder.h"

namespace dh::wizard::results {
namespace {

namespace fs = std::filesystem;
using testing::FakeResultsAdapter;

// Binary mode keeps the bytes as saved. A file that cannot be opened reads as empty text, so a
// missing file looks like an empty one here.
std::string readText(const fs::path& p) {
    std::ifstream in{p, std::ios::binary};
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file below `dir`, as "relative path=content", sorted.
std::vector<std::string> tree(const fs::path& dir) {
    // Directory iteration has no fixed order, hence the sort. A folder ends in "/" and so cannot
    // be mistaken for an empty file, which ends in "=". Expected lists follow byte order: capitals
    // before small letters, and "n (2)=2" before "n=1" because a blank sorts before "=".
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string rel = fs::relative(e.path(), dir).string();
        out.push_back(e.is_directory() ? rel + "/" : rel + "=" + readText(e.path()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Each instance makes a new temporary folder, so two saves in one test can be kept apart by using
// two of them.
struct Out {
    platform::TempFolder temp = std::move(platform::TempFolder::create("results-save-test").value());
    fs::path dir() const { return temp.path(); }
};

// A folder of 3 files and a subfolder of 2.
struct FiveFiles {
    // The order of the calls matters: it sets the chain order that the status and progress checks
    // expect, and a.txt must come right after the folder so that its key is folder + 1.
    FiveFiles() {
        folder = fake.folder(1, u"Work");
        fake.file(folder, u"a.txt", "alpha");
        fake.file(folder, u"b.txt", "bravo");
        const auto sub = fake.folder(folder, u"Sub");
        fake.file(sub, u"c.txt", "charlie");
        fake.file(sub, u"d.txt", "delta");
        fake.file(folder, u"e.txt", "echo");
    }
    FakeResultsAdapter fake;
    std::uint64_t folder;
};

TEST(FolderSave, CountsAndSavesEveryFileBelowTheFolder) {
    FiveFiles v;
    // Sub itself is not counted: three files here and two below it.
    EXPECT_EQ(countFilesUnder(v.fake, v.folder), 5u);
    Out out;
    platform::RecordingStatus status, sizeLine;
    platform::RecordingProgress progress;
    const std::uint64_t saved = SaveEntriesRecursive(
        v.fake, v.folder, out.dir(), {.progress = &progress, .status = &status, .sizeLine = &sizeLine});
    EXPECT_EQ(saved, 5u);
    EXPECT_EQ(tree(out.dir()), (std::vector<std::string>{"Sub/", "Sub/c.txt=charlie", "Sub/d.txt=delta",
                                                         "a.txt=alpha", "b.txt=bravo", "e.txt=echo"}));
    // Files are saved in chain order, with Sub's files between b.txt and e.txt.
    EXPECT_EQ(status.lines().front(), "saving File  " + (out.dir() / "a.txt").string());
    EXPECT_EQ(status.last(), "saving File  " + (out.dir() / "e.txt").string());
    // Each file sets the line to its size and clears it afterwards, so five files leave ten lines.
    // "charlie" gives the 7 bytes and "echo" the 4.
    EXPECT_EQ(sizeLine.lines(), (std::vector<std::string>{"File size: 5 Bytes", "", "File size: 5 Bytes", "",
                                                           "File size: 7 Bytes", "", "File size: 5 Bytes", "",
                                                           "File size: 4 Bytes", ""}));
    // positions before each of the 6 children met: a b Sub c d e
    std::vector<std::int64_t> positions;
    // The position is the number of files done so far. Sub and c.txt both report 2, because
    // entering a folder does not advance it; e.txt then reports 4.
    for (const auto& e : progress.events()) positions.push_back(e.a);
    EXPECT_EQ(positions, (std::vector<std::int64_t>{0, 1, 2, 2, 3, 4}));
    // Neither record sets a time, so both files carry the fake's default. Equal times show that
    // the record decides, also inside a subfolder, and not the moment of writing.
    EXPECT_EQ(fs::last_write_time(out.dir() / "Sub" / "c.txt").time_since_epoch(),
              fs::last_write_time(out.dir() / "a.txt").time_since_epoch());
}

TEST(FolderSave, SavedFilesGetTheirRecordsModificationTime) {
    FakeResultsAdapter fake;
    const auto f = fake.folder(1, u"F");
    fake.add(f, {.name = u"t.bin", .content = "x", .modificationSeconds = 1'000'000'000});
    Out out;
    SaveEntriesRecursive(fake, f, out.dir(), {});
    // The epoch of the file clock depends on the library, so the time is converted to the system
    // clock before its seconds are compared.
    const auto t = fs::last_write_time(out.dir() / "t.bin");
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(t).time_since_epoch());
    EXPECT_EQ(secs.count(), 1'000'000'000);
}

TEST(FolderSave, SavingTwiceReusesFoldersAndReplacesContents) {
    FiveFiles v;
    Out out;
    SaveEntriesRecursive(v.fake, v.folder, out.dir(), {});
    // Going from five bytes to one shows that the old file is cut: overwriting without truncation
    // would leave "Alpha".
    v.fake.records[v.folder + 1].content = "A";  // a.txt, the folder's first child, gets shorter
    SaveEntriesRecursive(v.fake, v.folder, out.dir(), {});
    EXPECT_EQ(readText(out.dir() / "a.txt"), "A");
    // Five files and Sub. A seventh entry would mean that the second save had numbered its files
    // instead of replacing them.
    EXPECT_EQ(tree(out.dir()).size(), 6u);
}

TEST(FolderSave, BadClusIsCountedButNotWritten) {
    FakeResultsAdapter fake;
    const auto f = fake.folder(1, u"$Extend");
    // The two names differ by one character, so the exception must match the full name and not a
    // prefix.
    fake.file(f, u"$BadClus", "never");
    fake.file(f, u"$BadClus2", "yes");
    Out out;
    platform::RecordingStatus status;
    EXPECT_EQ(countFilesUnder(fake, f), 2u);
    // The returned number counts files handled, not files written: it includes $BadClus and so
    // agrees with countFilesUnder.
    EXPECT_EQ(SaveEntriesRecursive(fake, f, out.dir(), {.status = &status}), 2u);
    EXPECT_EQ(tree(out.dir()), std::vector<std::string>{"$BadClus2=yes"});
    EXPECT_EQ(status.lines().front(), "saving File  " + (out.dir() / "$BadClus").string())
        << "shown all the same";
}

TEST(FolderSave, NamesFromTheVolumeStayInsideTheOutputFolder) {
    FakeResultsAdapter fake;
    const auto f = fake.folder(1, u"F");
    const auto up = fake.folder(f, u"..");
    fake.file(up, u"../../escape", "1");
    fake.file(f, u"/etc/passwd", "2");
    fake.file(f, u"  padded.txt  ", "3");
    const auto slash = fake.folder(f, u"a/b");
    fake.file(slash, u"x", "4");
    Out out;
    // The save goes one level down and the listing starts above it, so an entry climbing out of
    // target by one level would show up.
    const fs::path target = out.dir() / "target";
    fs::create_directory(target);
    EXPECT_EQ(SaveEntriesRecursive(fake, f, target, {}), 4u);
    // Separators become underscores, so "../../escape" turns into the single name ".._.._escape"
    // and "/etc/passwd" loses its root. A folder named ".." becomes "__", and outer blanks are
    // dropped.
    EXPECT_EQ(tree(out.dir()), (std::vector<std::string>{"target/", "target/__/", "target/__/.._.._escape=1",
                                                         "target/_etc_passwd=2", "target/a_b/",
                                                         "target/a_b/x=4", "target/padded.txt=3"}));
}

TEST(FolderSave, FolderWithEmptyOrBlankNameAddsNoLevel) {
    // An empty folder name becomes "_" when folder names are trimmed by the rules and adds no
    // level when they are not. "Spaced  " loses its blanks in both runs.
    for (const bool trims : {false, true}) {
        ResultsRules rules = trims ? testing::fatLikeRules() : testing::ntfsLikeRules();
        // Set explicitly, so the case does not depend on what the two base rule sets contain.
        rules.trimsFolderNames = trims;
        FakeResultsAdapter fake{rules};
        const auto f = fake.folder(1, u"F");
        const auto blank = fake.folder(f, u"");
        fake.file(blank, u"in-blank", "1");
        const auto spaced = fake.folder(f, u"Spaced  ");
        fake.file(spaced, u"in-spaced", "2");
        Out out;
        SaveEntriesRecursive(fake, f, out.dir(), {});
        const std::vector<std::string> expected =
            trims ? std::vector<std::string>{"Spaced/", "Spaced/in-spaced=2", "_/", "_/in-blank=1"}
                  : std::vector<std::string>{"Spaced/", "Spaced/in-spaced=2", "in-blank=1"};
        EXPECT_EQ(tree(out.dir()), expected) << "trims " << trims;
    }
}

TEST(FolderSave, DotFolderIsNeitherCountedNorEntered) {
    FakeResultsAdapter fake;
    const auto f = fake.folder(1, u"F");
    fake.file(f, u"kept", "1");
    const auto dot = fake.folder(f, u".");
    fake.file(dot, u"hidden", "2");
    Out out;
    // The folder "." is skipped with everything in it by the count and the save alike, which keeps
    // the number asked about equal to the number saved. A folder ".." is entered, as the names
    // test above shows.
    EXPECT_EQ(countFilesUnder(fake, f), 1u);
    EXPECT_EQ(SaveEntriesRecursive(fake, f, out.dir(), {}), 1u);
    EXPECT_EQ(tree(out.dir()), std::vector<std::string>{"kept=1"});
}

TEST(FolderSave, LoopsInChildChainsEnd) {
    FakeResultsAdapter fake;
    const auto f = fake.folder(1, u"F");
    const auto sub = fake.folder(f, u"Sub");
    fake.file(sub, u"x", "1");
    const auto back = fake.add(sub, {.name = u"Back", .isFolder = true});
    // Two loops at once, one downwards and one sideways. A walk that did not remember where it had
    // been would not end; here x and y are met once each.
    fake.records[back].firstChild = f;  // Back's child is F again: F/Sub/Back/F/Sub/...
    const auto y = fake.file(f, u"y", "2");
    fake.records[y].nextSibling = sub;  // and F's chain loops: Sub, y, Sub, ...
    Out out;
    EXPECT_EQ(countFilesUnder(fake, f), 2u);
    EXPECT_EQ(SaveEntriesRecursive(fake, f, out.dir(), {}), 2u);
    // Back is still created, but stays empty because its child F has already been visited.
    EXPECT_EQ(tree(out.dir()), (std::vector<std::string>{"Sub/", "Sub/Back/", "Sub/x=1", "y=2"}));
}

TEST(FolderSave, DeepNestingDoesNotRecurseOnTheStack) {
    FakeResultsAdapter fake;
    const auto top = fake.folder(1, u"F");
    std::uint64_t parent = top;
    // A call per level would need 200,000 stack frames. Just the count is tried at this depth,
    // since a path of that length is beyond what file systems accept.
    for (int i = 0; i < 200'000; ++i) parent = fake.folder(parent, u"d");
    fake.file(parent, u"bottom");
    EXPECT_EQ(countFilesUnder(fake, top), 1u);
}

TEST(FolderSave, StopEndsTheSaveBeforeItsNextEntry) {
    FiveFiles v;
    Out out;
    std::atomic<bool> stop{false};
    struct StopAfterFirst final : platform::StatusSink {
        std::atomic<bool>* stop;
        // The status line is set before a file is written, so stop is raised while a.txt is in
        // progress. That file is still completed, and the flag takes effect ahead of b.txt.
        void setStatus(const std::string&) override { stop->store(true); }
    } stopper;
    stopper.stop = &stop;
    EXPECT_EQ(SaveEntriesRecursive(v.fake, v.folder, out.dir(), {.status = &stopper, .stopSaving = &stop}), 1u);
    EXPECT_EQ(tree(out.dir()), std::vector<std::string>{"a.txt=alpha"});

    // Already set at the start, the flag keeps even the first file from being written.
    stop = true;
    Out out2;
    EXPECT_EQ(SaveEntriesRecursive(v.fake, v.folder, out2.dir(), {.stopSaving = &stop}), 0u);
    EXPECT_TRUE(tree(out2.dir()).empty());
}

TEST(FolderSave, FileSizeLineFollowsTheRules) {
    struct Case { bool sizeText; std::size_t bytes; std::string expected; };
    // With the size text, 1536 / 1024 gives 1.50 KB. Without it the division is whole: 1536 gives
    // 1 and 1023 gives 0. Zero bytes still produce a line.
    for (const Case& c : {Case{true, 1536, "File size: 1.50 KB"}, Case{false, 1536, "File size: 1 kb"},
                          Case{false, 1023, "File size: 0 kb"}, Case{true, 0, "File size: 0 Bytes"}}) {
        ResultsRules rules = testing::fatLikeRules();
        rules.sizeLineShowsSizeText = c.sizeText;
        FakeResultsAdapter fake{rules};
        const auto f = fake.file(1, u"f", std::string(c.bytes, 'x'));
        EXPECT_EQ(fileSizeLine(fake, f), c.expected);
    }
}

TEST(FolderSave, EntriesThatMeetInOneHostNameNeverOverwriteEachOther) {
    // Each row: the children of one folder (name, folder?, deleted?, content) and what the
    // save writes. Live entries take their names before deleted ones; later ones are numbered.
    struct Child { std::u16string name; bool isFolder; bool deleted; std::string content; };
    struct Case { const char* what; std::vector<Child> children; std::vector<std::string> expected; };
    // The number goes before the extension and starts at 2. In the row with "r (2).txt", that name
    // is held by a real entry, so the second "r.txt" moves on to 3. Files and folders share one
    // set of names, and a live entry keeps the plain name even when the deleted one comes first in
    // the chain.
    const std::vector<Case> cases{
        {"separator and underscore", {{u"a\\b.txt", false, false, "1"}, {u"a_b.txt", false, false, "2"}},
         {"a_b (2).txt=2", "a_b.txt=1"}},
        {"equal after trimming", {{u"x.txt", false, false, "1"}, {u"  x.txt ", false, false, "2"}},
         {"x (2).txt=2", "x.txt=1"}},
        {"deleted before live", {{u"report.txt", false, true, "old"}, {u"report.txt", false, false, "live"}},
         {"report (2).txt=old", "report.txt=live"}},
        {"three of a name", {{u"n", false, false, "1"}, {u"n", false, false, "2"}, {u"n", false, false, "3"}},
         {"n (2)=2", "n (3)=3", "n=1"}},
        {"a numbered name already taken", {{u"r.txt", false, false, "1"}, {u"r (2).txt", false, false, "2"},
                                           {u"r.txt", false, false, "3"}},
         {"r (2).txt=2", "r (3).txt=3", "r.txt=1"}},
        {"file and folder", {{u"doc", false, false, "file"}, {u"doc", true, false, ""}},
         {"doc (2)/", "doc (2)/inner=in", "doc=file"}},
        {"two folders", {{u"Sub", true, true, ""}, {u"Sub", true, false, ""}},
         {"Sub (2)/", "Sub (2)/inner=in", "Sub/", "Sub/inner=in"}},
    };
    for (const Case& c : cases) {
        FakeResultsAdapter fake;
        const auto f = fake.folder(1, u"F");
        for (const Child& child : c.children) {
            if (child.isFolder) {
                const auto sub = fake.folder(f, child.name, child.deleted);
                // Gives each folder a file, so two folders merged into one would lose an entry in
                // the listing.
                fake.file(sub, u"inner", "in");
            } else {
                fake.file(f, child.name, child.content, child.deleted);
            }
        }
        Out out;
        platform::RecordingStatus status;
        SaveSession session;
        SaveEntriesRecursive(fake, f, out.dir(), {.status = &status, .session = &session});
        EXPECT_EQ(tree(out.dir()), c.expected) << c.what;
        // A file saved under a numbered name counts as written, so the closing text stays the
        // plain one.
        EXPECT_EQ(session.notWritten(), 0u) << c.what;
        EXPECT_EQ(saveEndText(session), "work done") << c.what;
    }
}

TEST(FolderSave, FilesOfAFolderWithoutALevelDoNotOverwriteTheirNeighbours) {
    FakeResultsAdapter fake;  // an empty folder name adds no level: its files meet the parent's
    const auto f = fake.folder(1, u"F");
    const auto blank = fake.folder(f, u"");
    fake.file(blank, u"same.txt", "inner");
    fake.file(f, u"same.txt", "outer");
    Out out;
    SaveEntriesRecursive(fake, f, out.dir(), {});
    // The inner file comes first in the chain but gets the number: the folder's direct child keeps
    // the plain name.
    EXPECT_EQ(tree(out.dir()), (std::vector<std::string>{"same (2).txt=inner", "same.txt=outer"}));
}

TEST(FolderSave, ARepeatedSaveStillReplacesWhatTheEarlierOneWrote) {
    FakeResultsAdapter fake;
    const auto f = fake.folder(1, u"F");
    const auto one = fake.file(f, u"same.txt", "first");
    fake.file(f, u"same.txt", "second");
    Out out;
    // No session is passed, so the second save starts with no names taken. It hands them out in
    // the same order, and "FIRST" lands in same.txt again instead of in a third file.
    SaveEntriesRecursive(fake, f, out.dir(), {});
    fake.records[one].content = "FIRST";
    SaveEntriesRecursive(fake, f, out.dir(), {});
    EXPECT_EQ(tree(out.dir()), (std::vector<std::string>{"same (2).txt=second", "same.txt=FIRST"}));
}

TEST(FolderSave, FilesThatCannotBeWrittenAreCountedAndShownAtTheEnd) {
    FakeResultsAdapter fake;
    const auto f = fake.folder(1, u"F");
    fake.file(f, u"ok.txt", "fine");
    fake.file(f, u"blocked.txt", "lost");
    const auto sub = fake.folder(f, u"Sub");
    fake.file(sub, u"also-lost", "lost");
    fake.file(f, u"$BadClus", "never");  // left out on purpose: not a failure
    Out out;
    fs::create_directory(out.dir() / "blocked.txt");  // a folder where a file must go
    {
        std::ofstream block{out.dir() / "Sub"};       // a file where a folder must go
        block << "x";
    }
    SaveSession session;
    // Four files are handled: ok.txt, blocked.txt, also-lost and $BadClus. Failures neither end
    // the save nor lower this number.
    EXPECT_EQ(SaveEntriesRecursive(fake, f, out.dir(), {.session = &session}), 4u);
    EXPECT_EQ(readText(out.dir() / "ok.txt"), "fine");
    // blocked.txt fails on the folder in its place, also-lost because Sub could not be created.
    // $BadClus does not count as a failure.
    EXPECT_EQ(session.notWritten(), 2u);
    EXPECT_EQ(saveEndText(session), "work done. 2 files could not be written.");
    SaveSession one;
    // Raises the counter directly, to check the singular wording for one file.
    one.countNotWritten();
    EXPECT_EQ(saveEndText(one), "work done. 1 file could not be written.");
}

TEST(FolderSave, SavesOfOneFirstLevelShareTheirNames) {
    FakeResultsAdapter fake;
    const auto a = fake.file(1, u"dup", "1");
    const auto b = fake.file(1, u"dup", "2");
    Out out;
    // Two separate saves into one folder know of each other's names through this session alone.
    // With a session each, the second "dup" would take the plain name again and replace the first.
    SaveSession session;
    SaveEntry(fake, a, 1, out.dir(), {.session = &session});
    SaveEntry(fake, b, 1, out.dir(), {.session = &session});
    EXPECT_EQ(tree(out.dir()), (std::vector<std::string>{"dup (2)=2", "dup=1"}));
}

}  // namespace
}  // namespace dh::wizard::results
