#!/usr/bin/env bash
# The results page's two long jobs, as time per entry at two sizes ten times apart (a
# quadratic step shows as a per-entry time that grows with the size):
#   open   a label click on a folder of N entries: its level filled into the tree (items,
#          placeholders, check states) and its files listed (N = 5,000 and 50,000)
#   search a name search over M names in 100-entry folders below 10 top-level folders, with
#          an alternative of two patterns (M = 20,000 and 200,000)
#   bench/results_page.sh [BUILDDIR]     (default BUILDDIR: build/release)
#
# The records are held in memory behind the page's adapter interface, so what is measured is
# the page's own code (tree model, list, walks, expression), not a parser's disk reads.
# The core library is built with the release preset when BUILDDIR has none; the driver is
# compiled here against it. BENCH_RUNS=N changes the best of 3.
set -euo pipefail
export LC_ALL=C

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$repo/build/release}"
runs="${BENCH_RUNS:-3}"

if [[ ! -f "$build/src/libdh_core.a" ]]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDH_BUILD_TESTS=OFF \
        -DDH_BUILD_GUI=OFF >/dev/null
fi
cmake --build "$build" --target dh_core >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat > "$work/results_bench.cpp" <<'CPP'
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "controls/use_sh_get_file_info.h"
#include "controls/xhtml_tree.h"
#include "filesystems/common/list_texts.h"
#include "wizard/results/name_search.h"
#include "wizard/results/results_tree.h"

using namespace dh;
using namespace dh::wizard::results;

// Records linked by index; 0 ends a chain; 1 is the root folder.
struct Rec { std::u16string name; bool folder = false; std::uint64_t first = 0, next = 0; };

class MemoryAdapter final : public ResultsAdapter {
public:
    std::vector<Rec> recs{Rec{}, Rec{u".", true}};
    std::vector<std::uint64_t> last{0, 0};
    std::uint64_t add(std::uint64_t parent, std::u16string name, bool folder) {
        recs.push_back({std::move(name), folder});
        last.push_back(0);
        const std::uint64_t i = recs.size() - 1;
        if (last[parent] == 0) recs[parent].first = i; else recs[last[parent]].next = i;
        last[parent] = i;
        return i;
    }
    ResultsRules r{.fileSystem = "memory", .inheritsCheckState = true, .expansionStopsAtEmptyName = true,
                   .doubleClickFillsLikeLabelClick = true, .skipsDotFolders = true, .searchRowTrimsPath = true,
                   .matchErrorEndsLevel = true, .countQuestion = kNtfsCountQuestion};
    const ResultsRules& rules() const override { return r; }
    bool isValidKey(EntryKey k) const override { return k > 0 && k < recs.size(); }
    std::u16string name(EntryKey k) const override { return recs[k].name; }
    std::optional<EntryKey> firstChild(EntryKey k) const override { return recs[k].first ? std::optional<EntryKey>{recs[k].first} : std::nullopt; }
    std::optional<EntryKey> nextSibling(EntryKey k) const override { return recs[k].next ? std::optional<EntryKey>{recs[k].next} : std::nullopt; }
    bool isTreeFolder(EntryKey k) const override { return recs[k].folder; }
    bool isDeletedChild(EntryKey k, EntryKey) const override { return k % 7 == 0; }
    bool listsAsFolderChild(EntryKey k) const override { return !recs[k].folder; }
    bool listsAsOwnRow(EntryKey k) const override { return !recs[k].folder; }
    controls::FileListRow listRow(EntryKey) const override {
        return {"07/03/2021  00:05 AM", "07/03/2021  00:05 AM", "07/03/2021  00:05 AM", "-A"};
    }
    std::string sizeText(EntryKey k) const override { return filesystems::common::formatSizeText(static_cast<std::int64_t>(k * 37)); }
    std::int64_t sizeBytes(EntryKey k) const override { return static_cast<std::int64_t>(k * 37); }
    WalkKind walkKind(EntryKey k) const override { return recs[k].folder ? WalkKind::Folder : WalkKind::File; }
    bool isSearchTopFolder(EntryKey k) const override { return recs[k].folder; }
    bool isDoubleClickFile(EntryKey k) const override { return !recs[k].folder; }
    std::optional<std::filesystem::path> saveFile(EntryKey, const std::filesystem::path&) override { return std::nullopt; }
};

std::u16string entryName(std::size_t i) {
    const std::string s = "entry-" + std::to_string(i) + (i % 3 == 0 ? ".txt" : i % 3 == 1 ? ".jpg" : ".bin");
    return std::u16string(s.begin(), s.end());
}

double openFolder(std::size_t n) {
    MemoryAdapter a;
    const auto folder = a.add(1, u"Big", true);
    for (std::size_t i = 0; i < n; ++i) {
        const bool sub = i % 50 == 0;
        const auto e = a.add(folder, entryName(i), sub);
        if (sub) a.add(e, u"inner", false);
    }
    controls::CXHtmlTree tree;
    tree.Initialize(true, true);
    tree.setSmartCheck(true);
    controls::ExtensionIconTable icons;
    FileList list;
    ResultsTree results{tree, list, icons};
    results.setAdapter(&a);
    const auto root = tree.InsertItem(u"ROOT", 3, 3);
    const auto item = tree.InsertItem(u"Big", 3, 3, root);
    tree.setItemData(item, folder);
    results.AddExpandPlaceholders();
    tree.SetCheck(item, true);
    const auto t0 = std::chrono::steady_clock::now();
    results.FillListFromTreeItem(item);
    const auto t1 = std::chrono::steady_clock::now();
    if (tree.children(item).size() != n || list.size() != n - (n + 49) / 50) std::abort();
    return std::chrono::duration<double>(t1 - t0).count();
}

class CountingHost final : public SearchHost {
public:
    std::size_t rows = 0;
    void beginFolderWalk() override {}
    void endFolderWalk() override {}
    void progressRange(std::int64_t) override {}
    void progressPosition(std::int64_t) override {}
    void addRows(std::vector<FileListEntry> r, std::string) override { rows += r.size(); }
};

double search(std::size_t m, std::size_t& hits) {
    MemoryAdapter a;
    SearchInput in{.pattern = u"entry-1234\\.|-9999[0-9]\\.bin$", .rootText = u"ROOT"};
    std::size_t made = 0;
    for (int t = 0; t < 10; ++t) {
        const auto top = a.add(1, u"Top" + std::u16string(1, static_cast<char16_t>(u'0' + t)), true);
        in.topItems.push_back({a.recs[top].name, top, true});
        while (made < (t + 1) * m / 10) {
            const auto f = a.add(top, u"folder", true);
            for (int i = 0; i < 100 && made < (t + 1) * m / 10; ++i) a.add(f, entryName(made++), false);
        }
    }
    CountingHost host;
    std::atomic<bool> stop{false};
    const auto t0 = std::chrono::steady_clock::now();
    runNameSearch(a, in, host, stop);
    const auto t1 = std::chrono::steady_clock::now();
    hits = host.rows;
    return std::chrono::duration<double>(t1 - t0).count();
}

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    std::printf("job\tentries\tbest seconds\tmicroseconds per entry\n");
    for (std::size_t n : {5'000u, 50'000u}) {
        double best = 1e9;
        for (int r = 0; r < runs; ++r) best = std::min(best, openFolder(n));
        std::printf("open\t%zu\t%.4f\t%.3f\n", n, best, best * 1e6 / static_cast<double>(n));
    }
    for (std::size_t m : {20'000u, 200'000u}) {
        double best = 1e9;
        std::size_t hits = 0;
        for (int r = 0; r < runs; ++r) best = std::min(best, search(m, hits));
        std::printf("search\t%zu\t%.4f\t%.3f\t(%zu hits)\n", m, best, best * 1e6 / static_cast<double>(m), hits);
    }
}
CPP
"${CXX:-g++}" -std=c++20 -O2 -DNDEBUG -I "$repo/src" "$work/results_bench.cpp" "$build/src/libdh_core.a" \
    -lboost_regex -licui18n -licuuc -licudata -lcrypto -lpthread -o "$work/results_bench"
"$work/results_bench" "$runs"
