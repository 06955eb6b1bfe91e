// The name search over a small file system built in code: patterns, rows with paths, the
// bad-pattern outcome, Stop per top-level folder and looping chains.
#include "wizard/results/name_search.h"

#include <gtest/gtest.h>

#include "fake_results_adapter.h"

namespace dh::wizard::results {
namespace {

using testing::FakeResultsAdapter;

// Runs the name search on an in-memory tree and checks what it reports. Each test builds a fake
// adapter, turns its top level into a SearchInput and passes both to runNameSearch with this host
// and a stop flag. The host gathers rows across batches, counts folder walks and keeps the last
// status. Everything happens on the calling thread, so its plain fields can be read as soon as the
// search returns. The last tests cover patterns whose matching ends in an error.
class RecordingHost final : public SearchHost {
public:
    void beginFolderWalk() override {
        // Counted before the callback, so the first walk is number 1.
        ++walks;
        walking = true;
        // The hook runs inside the search, before the walk has delivered a row, so a test can act
        // at a known point.
        if (onBegin) onBegin(walks);
    }
    void endFolderWalk() override { walking = false; }
    void progressRange(std::int64_t high) override { ranges.push_back(high); }
    void progressPosition(std::int64_t) override {}
    void addRows(std::vector<FileListEntry> batch, std::string s) override {
        // Outside a walk a batch must hold exactly one row: a top-level entry without children is
        // matched on its own, with no folder walk around it.
        EXPECT_TRUE(walking || batch.size() == 1) << "rows of a walk arrive inside it";
        for (auto& r : batch) rows.push_back(std::move(r));
        // Overwritten by each batch, so after the search it holds the final count.
        status = std::move(s);
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.columns[0]);
        return out;
    }

    int walks = 0;
    bool walking = false;
    std::function<void(int)> onBegin;
    std::vector<std::int64_t> ranges;
    std::vector<FileListEntry> rows;
    std::string status;
};

// The search's view of the tree after a scan: ROOT's first level, folders with children
// marked as having a child item (their placeholder).
SearchInput inputFor(const FakeResultsAdapter& fake, std::u16string pattern) {
    // Record 1 is the root, whose children become the top items.
    SearchInput in{.pattern = std::move(pattern), .rootText = u"ROOT"};
    // Key 0 ends the sibling chain. There is no loop guard here, so a test may only bend links
    // below the top level.
    for (std::uint64_t c = fake.records[1].firstChild; c != 0; c = fake.records[c].nextSibling)
        in.topItems.push_back({fake.records[c].name, c, fake.records[c].firstChild != 0});
    return in;
}

// Below Docs lie five files, one of them in Deep. The top level also has a plain file and a folder
// without children, which the search treats differently from Docs.
struct Docs {
    Docs() {
        a = fake.file(1, u"a.TXT", "aaaa");
        docs = fake.folder(1, u"Docs");
        notes = fake.file(docs, u"notes.txt");
        fake.file(docs, u"image.jpg");
        const auto deep = fake.folder(docs, u"Deep");
        fake.file(deep, u"bottom.TxT");
        fake.file(docs, u"\u00e9t\u00e9.txt");
        fake.file(docs, u"\u03c3\u03bf\u03c6\u03af\u03b1.doc");
        fake.folder(1, u"txt-folder");  // top level, no children
    }
    FakeResultsAdapter fake;
    std::uint64_t a, docs, notes;
};

// The hits show that case is ignored, that Deep's file takes its place where Deep stands among its
// siblings, and that a childless top-level folder is tested by name like a file.
TEST(NameSearch, ListsMatchingFilesWithTheirPathsInTheOrderMet) {
    Docs v;
    RecordingHost host;
    std::atomic<bool> stop{false};
    ASSERT_EQ(runNameSearch(v.fake, inputFor(v.fake, u"txt"), host, stop), SearchOutcome::Finished);
    EXPECT_EQ(host.paths(), (std::vector<std::string>{"ROOT\\a.TXT", "ROOT\\Docs\\notes.txt",
                                                      "ROOT\\Docs\\Deep\\bottom.TxT", "ROOT\\Docs\\\u00e9t\u00e9.txt",
                                                      "ROOT\\txt-folder"}));
    // Five hits: a.TXT, three files below Docs, and txt-folder. The range below is also 5 but
    // counts other things: all files below Docs, including image.jpg and the Greek name that do
    // not match.
    EXPECT_EQ(host.status, "searched file 5");
    const std::array<std::string, 6> cols{"ROOT\\a.TXT", "c2", "a2", "m2", "4 Bytes", "-A"};
    EXPECT_EQ(host.rows[0].columns, cols);
    EXPECT_EQ(host.rows[0].data, v.a) << "row data is the record's key";
    EXPECT_EQ(host.rows[1].data, v.notes);
    EXPECT_EQ(host.ranges, std::vector<std::int64_t>{5}) << "Docs holds 5 files";
}

struct PatternCase {
    const char* name;
    std::u16string pattern;
    std::vector<std::string> paths;
};
class NameSearchPatterns : public ::testing::TestWithParam<PatternCase> {};

// A fresh tree for each case; the order of the paths counts as well as their set.
TEST_P(NameSearchPatterns, FindsNamesWhereAnyPartMatches) {
    Docs v;
    RecordingHost host;
    std::atomic<bool> stop{false};
    ASSERT_EQ(runNameSearch(v.fake, inputFor(v.fake, GetParam().pattern), host, stop),
              SearchOutcome::Finished);
    EXPECT_EQ(host.paths(), GetParam().paths);
}

// Docs has children, so it is walked and its own name is not tested; Deep is a folder below the
// top, so it gives no row either. In the last case "image" fits the four to five letters and
// ".jpg" the ending, while notes.txt fails on its ending and the Greek name on its letters.
INSTANTIATE_TEST_SUITE_P(
    Patterns, NameSearchPatterns,
    ::testing::Values(
        PatternCase{"Alternatives", u"J|B", {"ROOT\\Docs\\image.jpg", "ROOT\\Docs\\Deep\\bottom.TxT"}},
        PatternCase{"Anchored", u"^n", {"ROOT\\Docs\\notes.txt"}},
        PatternCase{"DotIsAnyCharacter", u"e.j", {"ROOT\\Docs\\image.jpg"}},
        PatternCase{"NoMatch", u"zzz", {}},
        PatternCase{"FolderBelowTopIsNeverListed", u"Deep", {}},
        PatternCase{"TopLevelFolderNameIsNotTested", u"Docs", {}},
        PatternCase{"CaseFoldsBeyondAscii", u"\u00c9T\u00c9", {"ROOT\\Docs\\\u00e9t\u00e9.txt"}},
        PatternCase{"GreekCaseFolds", u"\u03a3\u039f\u03a6", {"ROOT\\Docs\\\u03c3\u03bf\u03c6\u03af\u03b1.doc"}},
        PatternCase{"ClassesAndQuantifiers", u"^[a-z]{4,5}\\.(jpg|doc)$", {"ROOT\\Docs\\image.jpg"}}),
    [](const auto& p) { return std::string{p.param.name}; });

// As an expression, empty text would match every name. The search instead finishes before the
// first walk.
TEST(NameSearch, EmptyPatternListsNothingAndFinishes) {
    Docs v;
    RecordingHost host;
    std::atomic<bool> stop{false};
    EXPECT_EQ(runNameSearch(v.fake, inputFor(v.fake, u""), host, stop), SearchOutcome::Finished);
    EXPECT_TRUE(host.rows.empty());
    EXPECT_EQ(host.walks, 0);
}

// An open group, an open class, a repeat with nothing before it and reversed bounds. The pattern
// is checked before the tree is walked, hence no walks.
TEST(NameSearch, InvalidPatternEndsWithoutRows) {
    for (const std::u16string bad : {u"(", u"[a", u"*x", u"a{2,1}"}) {
        Docs v;
        RecordingHost host;
        std::atomic<bool> stop{false};
        EXPECT_EQ(runNameSearch(v.fake, inputFor(v.fake, bad), host, stop), SearchOutcome::BadPattern);
        EXPECT_TRUE(host.rows.empty());
        EXPECT_EQ(host.walks, 0);
    }
}

// All three folders have children, so each gets its own walk and walk 2 is Two. The flag is
// already set when that walk starts, so Two gives no rows, and Three is searched as usual.
TEST(NameSearch, StopEndsOnlyTheTopLevelFolderBeingWalked) {
    FakeResultsAdapter fake;
    for (const char16_t* folder : {u"One", u"Two", u"Three"}) {
        const auto f = fake.folder(1, folder);
        fake.file(f, std::u16string{folder} + u"-a.dat");
        fake.file(f, std::u16string{folder} + u"-b.dat");
    }
    RecordingHost host;
    std::atomic<bool> stop{false};
    host.onBegin = [&](int walk) {
        if (walk == 2) stop = true;
    };
    ASSERT_EQ(runNameSearch(fake, inputFor(fake, u"dat"), host, stop), SearchOutcome::Finished);
    EXPECT_EQ(host.paths(), (std::vector<std::string>{"ROOT\\One\\One-a.dat", "ROOT\\One\\One-b.dat",
                                                      "ROOT\\Three\\Three-a.dat", "ROOT\\Three\\Three-b.dat"}));
    // The search itself resets the caller's flag; left set, it would also end the walk of Three.
    EXPECT_FALSE(stop) << "cleared after each top-level folder";
}

// Without a guard the walk would not return, so reaching the check is half the test. The other
// half is that x.log is listed once, although the links lead back to its folder.
TEST(NameSearch, LoopingChainsEnd) {
    FakeResultsAdapter fake;
    const auto f = fake.folder(1, u"F");
    const auto sub = fake.folder(f, u"Sub");
    const auto x = fake.file(sub, u"x.log");
    fake.records[x].nextSibling = sub;  // Sub's chain leads back to Sub
    const auto back = fake.add(sub, {.name = u"Back", .isFolder = true});
    (void)back;
    // Set after the add, so that x heads Sub's children whatever link the add left there.
    fake.records[sub].firstChild = x;
    RecordingHost host;
    std::atomic<bool> stop{false};
    ASSERT_EQ(runNameSearch(fake, inputFor(fake, u"log"), host, stop), SearchOutcome::Finished);
    EXPECT_EQ(host.paths(), std::vector<std::string>{"ROOT\\F\\Sub\\x.log"});
}

// "Tail " keeps its blank only when both flags are off. The folder with an empty name adds no
// separator in the first two cases, but with trimsFolderNames it leaves an empty part, seen as a
// double backslash.
TEST(NameSearch, FolderNamesJoinThePathAsTheRulesSay) {
    struct Case { const char* name; bool trimsFolders; bool trimsRowPath; std::vector<std::string> paths; };
    for (const Case& c : {Case{"ntfs", false, true, {"ROOT\\F\\Tail\\t.x", "ROOT\\F\\n.x"}},
                          Case{"fat", false, false, {"ROOT\\F\\Tail \\t.x", "ROOT\\F\\n.x"}},
                          Case{"ext", true, false, {"ROOT\\F\\Tail\\t.x", "ROOT\\F\\\\n.x"}}}) {
        // Every case starts from the same rules, so the paths differ through these two flags
        // alone.
        ResultsRules rules = testing::fatLikeRules();
        rules.trimsFolderNames = c.trimsFolders;
        rules.searchRowTrimsPath = c.trimsRowPath;
        FakeResultsAdapter fake{rules};
        const auto f = fake.folder(1, u"F");
        const auto tail = fake.folder(f, u"Tail ");
        fake.file(tail, u"t.x");
        const auto empty = fake.folder(f, u"");
        fake.file(empty, u"n.x");
        RecordingHost host;
        std::atomic<bool> stop{false};
        runNameSearch(fake, inputFor(fake, u"\\.x"), host, stop);
        EXPECT_EQ(host.paths(), c.paths) << c.name;
    }
}

// Equal names are not merged: 600 files called "hit" give 600 rows. They share one folder, so they
// arrive in one walk, where the host accepts any batch size.
TEST(NameSearch, ManyHitsArriveInBatchesWithTheCountSoFar) {
    FakeResultsAdapter fake;
    const auto f = fake.folder(1, u"F");
    for (int i = 0; i < 600; ++i) fake.file(f, u"hit");
    RecordingHost host;
    std::atomic<bool> stop{false};
    runNameSearch(fake, inputFor(fake, u"hit"), host, stop);
    EXPECT_EQ(host.rows.size(), 600u);
    EXPECT_EQ(host.status, "searched file 600");
}

TEST(NamePattern, APatternThatBacktracksWithoutEndGivesAnErrorInsteadOfHanging) {
    // Nested repeats against a long name that almost matches: a backtracking matcher without
    // a bound would try every split of the 60 letters.
    const std::u16string almost = std::u16string(60, u'a') + u'!';
    for (const std::u16string pattern : {u"(a+)+$", u"(a|aa)+$", u"(a*)*b"}) {
        // These patterns are well formed and compile; the error appears only when a name is
        // tested.
        const auto p = NamePattern::compile(pattern);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->test(almost), NamePattern::Match::Error) << std::string(pattern.begin(), pattern.end());
        // The same compiled pattern still answers after its error. "aaa" satisfies the first two,
        // but the third needs a "b" and gives No.
        EXPECT_EQ(p->test(u"aaa"), pattern == u"(a*)*b" ? NamePattern::Match::No : NamePattern::Match::Yes);
    }
}

TEST(NameSearch, AMatchErrorFollowsEachRule) {
    // NTFS: the error ends that folder's level (the level above goes on); the others: the name
    // counts as not matching; at the top level it ends the search as a bad pattern.
    const std::u16string hard = std::u16string(60, u'a') + u'!';
    // The pattern needs a "-" after the letters. "aa-before" has one; the hard name has 60 letters
    // and none, so matching it gives an error. With endsLevel, "aa-after" is lost with the rest of
    // Sub, while "aa-above" in Top is still found.
    for (const bool endsLevel : {true, false}) {
        ResultsRules rules = testing::ntfsLikeRules();
        rules.matchErrorEndsLevel = endsLevel;
        FakeResultsAdapter fake{rules};
        const auto top = fake.folder(1, u"Top");
        const auto sub = fake.folder(top, u"Sub");
        fake.file(sub, u"aa-before");
        fake.file(sub, hard);
        fake.file(sub, u"aa-after");
        fake.file(top, u"aa-above");
        RecordingHost host;
        std::atomic<bool> stop{false};
        ASSERT_EQ(runNameSearch(fake, inputFor(fake, u"(a+)+-"), host, stop), SearchOutcome::Finished);
        const std::vector<std::string> expected =
            endsLevel ? std::vector<std::string>{"ROOT\\Top\\Sub\\aa-before", "ROOT\\Top\\aa-above"}
                      : std::vector<std::string>{"ROOT\\Top\\Sub\\aa-before", "ROOT\\Top\\Sub\\aa-after",
                                                 "ROOT\\Top\\aa-above"};
        EXPECT_EQ(host.paths(), expected) << "ends level " << endsLevel;

        // Added only now, because a top-level error would have ended the first search too. The
        // input is built again to include the file, and the outcome is the same under both rules.
        fake.file(1, hard);  // a top-level file without children
        RecordingHost second;
        EXPECT_EQ(runNameSearch(fake, inputFor(fake, u"(a+)+-"), second, stop), SearchOutcome::BadPattern);
    }
}

}  // namespace
}  // namespace dh::wizard::results
