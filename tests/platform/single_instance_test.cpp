// The single-instance lock of the platform layer and the application's start-up with it.
#include "platform/single_instance.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "platform/temp_folder.h"
#include "wizard/application.h"

namespace dh::platform {
namespace {

using State = SingleInstanceLock::State;

// The folder belongs to `keep`, which the caller must hold for as long as the path is used. The
// mode is set to 0700 explicitly, so it does not depend on how the folder was created. If creation
// fails, the path is empty and `keep` is unchanged.
std::filesystem::path privateFolder(std::optional<TempFolder>& keep) {
    auto t = TempFolder::create("lock-test");
    if (!t) return {};
    keep.emplace(std::move(*t));
    ::chmod(keep->path().c_str(), 0700);
    return keep->path();
}

// Both kinds of slash become an underscore, so a name cannot lead into another folder. The name
// ".." gets an underscore in front: "_.." and ".lock" give "_...lock".
TEST(SingleInstanceLock, TheLockFileIsNamedAfterTheLockName) {
    EXPECT_EQ(SingleInstanceLock::lockFileName("Global\\{TARNWICKDiskmend}"), "Global_{TARNWICKDiskmend}.lock");
    EXPECT_EQ(SingleInstanceLock::lockFileName("a/b"), "a_b.lock");
    EXPECT_EQ(SingleInstanceLock::lockFileName(".."), "_...lock");
}

TEST(SingleInstanceLock, TheSecondHolderIsRefusedUntilTheFirstLetsGo) {
    std::optional<TempFolder> keep;
    const auto folder = privateFolder(keep);
    // Kept in an optional so that the lock can be let go in the middle of the test by reset().
    std::optional<SingleInstanceLock> first = SingleInstanceLock::acquire(wizard::kSingleInstanceName, folder);
    EXPECT_EQ(first->state(), State::Acquired);
    EXPECT_EQ(first->path(), folder / "Global_{TARNWICKDiskmend}.lock");
    // The refusal holds within one process too, and the refused object, gone at the end of this
    // statement, does not take the first one's lock with it.
    EXPECT_EQ(SingleInstanceLock::acquire(wizard::kSingleInstanceName, folder).state(), State::AlreadyRunning);
    first.reset();
    EXPECT_EQ(SingleInstanceLock::acquire(wizard::kSingleInstanceName, folder).state(), State::Acquired);
}

TEST(SingleInstanceLock, AnotherProcessIsRefusedWhileThisOneHoldsTheLock) {
    std::optional<TempFolder> keep;
    const auto folder = privateFolder(keep);
    const auto held = SingleInstanceLock::acquire(wizard::kSingleInstanceName, folder);
    ASSERT_EQ(held.state(), State::Acquired);
    // The child gets a copy of `held` and of `keep`. It leaves through _exit, which runs no
    // destructors, so it neither deletes the folder under the parent nor carries on with the
    // remaining tests. Its only report is the exit code, 0 for the expected refusal.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto second = SingleInstanceLock::acquire(wizard::kSingleInstanceName, folder);
        ::_exit(second.state() == State::AlreadyRunning ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Unavailable is kept apart from AlreadyRunning because the application still starts with it, as
// the last test shows.
TEST(SingleInstanceLock, AFolderThatTakesNoFileLeavesTheLockUnavailable) {
    EXPECT_EQ(SingleInstanceLock::acquire("x", "/nonexistent-folder-for-a-lock").state(), State::Unavailable);
}

// Restores one environment variable when the test ends, on a failed assertion too. `name` is only
// a pointer, so it must outlive the guard; the callers pass literals.
struct EnvGuard {
    const char* name;
    std::optional<std::string> old;
    explicit EnvGuard(const char* n) : name{n} {
        if (const char* v = std::getenv(n)) old = v;
    }
    ~EnvGuard() {
        if (old) ::setenv(name, old->c_str(), 1);
        else ::unsetenv(name);
    }
};

TEST(SingleInstanceLock, TheRuntimeFolderIsTheUsersOrAPrivateOneBelowTheTemporaryFolder) {
    EnvGuard xdg{"XDG_RUNTIME_DIR"}, tmp{"TMPDIR"};
    std::optional<TempFolder> keep;
    // Made while TMPDIR still has its old value; only afterwards is the variable pointed at this
    // folder.
    const auto folder = privateFolder(keep);
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    EXPECT_EQ(SingleInstanceLock::runtimeFolder(), folder);

    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", folder.c_str(), 1);
    const auto own = folder / ("diskharbor-" + std::to_string(::getuid()));
    EXPECT_EQ(SingleInstanceLock::runtimeFolder(), own);
    // The test has not made this folder itself: the runtimeFolder() call above created it.
    struct stat st {};
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    // The mask removes the file type bits, which st_mode carries as well.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder of that name that others may write to is not used.
    ::chmod(own.c_str(), 0777);
    EXPECT_EQ(SingleInstanceLock::runtimeFolder(), std::nullopt);
    // Nor is a relative XDG_RUNTIME_DIR.
    ::setenv("XDG_RUNTIME_DIR", "relative/run", 1);
    EXPECT_EQ(SingleInstanceLock::runtimeFolder(), std::nullopt);
}

// Stands in for the user interface: running the first page only counts and returns at once.
class RecordingHost final : public wizard::ApplicationHost {
public:
    void setSettingsKey(std::string_view key) override { keys.emplace_back(key); }
    void runFirstPage() override { ++runs; }
    std::vector<std::string> keys;
    int runs = 0;
};

TEST(CQuendrixApp, ASecondInstanceShowsItsNoticeAndRunsNoPage) {
    wizard::CQuendrixApp app{State::AlreadyRunning};
    RecordingHost host;
    RecordingMessageSink messages;
    // InitInstance returns false in the normal start below as well, so the result does not tell
    // the two apart; the page count and the messages do.
    EXPECT_FALSE(app.InitInstance(host, messages));
    EXPECT_EQ(host.runs, 0);
    const Message expected{"Another instance of application is already running", "Kelvorn Diskmend-x64 v22.0",
                           MessageIcon::Information, MessageButtons::Ok};
    EXPECT_EQ(messages.shown(), std::vector<Message>{expected});
    // The settings key is set even for an instance that is then refused.
    EXPECT_EQ(host.keys, std::vector<std::string>{"KelvornDiskmendx64V22.0"});
}

TEST(CQuendrixApp, TheOneInstanceRunsTheFirstPageOnceWithTheStartUpState) {
    // A lock that could not be had does not keep the program from starting; only a running
    // instance does.
    for (const State s : {State::Acquired, State::Unavailable}) {
        wizard::CQuendrixApp app{s};
        // Values left over on purpose, so that the checks below show InitInstance resetting them.
        app.state.DriveFormattedMode = 1;
        app.state.totalSectors = 99;
        app.state.searchPattern = u"old";
        RecordingHost host;
        RecordingMessageSink messages;
        EXPECT_FALSE(app.InitInstance(host, messages));
        EXPECT_EQ(host.runs, 1);
        EXPECT_TRUE(messages.shown().empty());
        EXPECT_EQ(app.state.treeRootText, u"ROOT");
        EXPECT_EQ(app.state.totalSectors, 0u);
        EXPECT_EQ(app.state.DriveFormattedMode, 0);
        EXPECT_TRUE(app.state.searchPattern.empty());
        EXPECT_EQ(app.state.currentReader, nullptr);
    }
}

}  // namespace
}  // namespace dh::platform
