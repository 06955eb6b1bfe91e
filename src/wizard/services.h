// What every wizard page is handed: the shared state and the seams to the desktop (message
// boxes, file and folder choosers, "open with the desktop"), the user-interface thread, the
// free-space probe and the registry of running workers.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/seams.h"
#include "storage/shared_state.h"

namespace dh::wizard {

class WorkerRegistry;
class FreeSpaceProbe;

// The product's addresses and the about box's lines. Plain defaults; nothing is read from or
// written to any settings store.
struct ProductPages {
    std::string helpPage = "https://www.example.com/diskmend/help";
    std::string homePage = "https://www.example.com/diskmend";
    std::string makerSite = "https://www.example.com";
    std::string supportEmail = "support@example.com";
    std::string salesEmail = "sales@example.com";
    std::string noticeLine = "Copyright (C) the diskharbor developers";
};

// Opens an address with the desktop's default handler. Failures are not reported.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    virtual void open(const std::string& address) = 0;
};

class RecordingOpener final : public DesktopOpener {
public:
    void open(const std::string& address) override {
        std::lock_guard lock{mutex_};
        opened_.push_back(address);
    }
    std::vector<std::string> opened() const {
        std::lock_guard lock{mutex_};
        return opened_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

// A file-open filter: what the chooser shows and the name pattern it lets through.
struct FileFilter {
    std::string description;  // ".VHD Files (*.vhd)"
    std::string pattern;      // "*vhd"
};

// The file and folder choosers. nullopt: the user cancelled. A confirmed choice may be an
// empty path (a choice without a file-system path).
class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual std::optional<std::filesystem::path> chooseFileToOpen(const FileFilter& filter) = 0;
    virtual std::optional<std::filesystem::path> chooseFolder(const std::string& title) = 0;
    // A save-as chooser, which asks before an existing file is replaced.
    virtual std::optional<std::filesystem::path> chooseFileToSave(const FileFilter& filter) = 0;
};

// Answers from queues that tests fill; an empty queue answers "cancelled".
class ScriptedChooser final : public FileChooser {
public:
    void queueFile(std::optional<std::filesystem::path> answer) { files_.push_back(std::move(answer)); }
    void queueFolder(std::optional<std::filesystem::path> answer) { folders_.push_back(std::move(answer)); }
    void queueSaveFile(std::optional<std::filesystem::path> answer) { saveFiles_.push_back(std::move(answer)); }

    std::optional<std::filesystem::path> chooseFileToOpen(const FileFilter& filter) override {
        fileFilters_.push_back(filter);
        return take(files_);
    }
    std::optional<std::filesystem::path> chooseFolder(const std::string& title) override {
        folderTitles_.push_back(title);
        return take(folders_);
    }
    std::optional<std::filesystem::path> chooseFileToSave(const FileFilter& filter) override {
        saveFilters_.push_back(filter);
        return take(saveFiles_);
    }

    const std::vector<FileFilter>& fileRequests() const { return fileFilters_; }
    const std::vector<std::string>& folderRequests() const { return folderTitles_; }
    const std::vector<FileFilter>& saveFileRequests() const { return saveFilters_; }

private:
    static std::optional<std::filesystem::path> take(
        std::deque<std::optional<std::filesystem::path>>& queue) {
        if (queue.empty()) return std::nullopt;
        auto a = std::move(queue.front());
        queue.pop_front();
        return a;
    }
    std::deque<std::optional<std::filesystem::path>> files_;
    std::deque<std::optional<std::filesystem::path>> folders_;
    std::deque<std::optional<std::filesystem::path>> saveFiles_;
    std::vector<FileFilter> saveFilters_;
    std::vector<FileFilter> fileFilters_;
    std::vector<std::string> folderTitles_;
};

struct PageServices {
    storage::SharedState& app;
    platform::MessageSink& messages;
    platform::Dispatcher& dispatcher;  // runs a worker's page changes on the interface thread
    DesktopOpener& desktop;
    FileChooser& chooser;
    FreeSpaceProbe& spaceProbe;
    WorkerRegistry& workers;
    ProductPages pages;
};

}  // namespace dh::wizard
