// disk-image-save: the scan-mode page's disk image saving without a window, for the benchmark.
//   disk-image-save [--fixed] IMAGE OUTDIR
// Chooses IMAGE on the first page's logic (a dynamic VHD unless --fixed), opens the scan-mode
// page's logic on it and runs "Save Disk Image" into OUTDIR, as a user's clicks would; prints
// the path of the image file written. Exit status 0 when the copy ran its course.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/messages.h"
#include "platform/seams.h"
#include "storage/shared_state.h"
#include "wizard/disk_image_saving.h"
#include "wizard/drive_parsing_modes.h"
#include "wizard/vhd_input_dialog.h"
#include "wizard/worker.h"

int main(int argc, char** argv) {
    using namespace dh;
    bool fixed = false;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--fixed") == 0) {
        fixed = true;
        ++arg;
    }
    if (argc - arg != 2) {
        std::fprintf(stderr, "usage: %s [--fixed] IMAGE OUTDIR\n", argv[0]);
        return 2;
    }
    storage::SharedState app;
    app.initialise();
    platform::RecordingMessageSink messages;
    platform::DirectDispatcher dispatcher;
    wizard::RecordingOpener desktop;
    wizard::ScriptedChooser chooser;
    wizard::FileSystemSpaceProbe probe;
    wizard::WorkerRegistry workers;
    wizard::PageServices services{app, messages, dispatcher, desktop, chooser, probe, workers, wizard::ProductPages{}};
    wizard::RecordingChain chain;

    wizard::VhdInputDialog first{services, chain};
    first.OnInitDialog();
    if (fixed) first.OnFixedDisk();
    chooser.queueFile(std::filesystem::path{argv[arg]});
    first.OnBrowse();

    wizard::DriveParsingModes modes{services, chain, first};
    modes.OnInitDialog();
    modes.controls.userSetChecked(wizard::DriveParsingModes::kSaveImageCheck, true);
    modes.OnSaveImageCheck();
    chooser.queueFolder(std::filesystem::path{argv[arg + 1]});
    modes.ChooseDiskImageTarget();
    while (modes.isSaving()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const std::string status = modes.controls.text(wizard::DriveParsingModes::kStatus);
    for (const std::string& text : messages.texts())
        if (text != "Make sure you have sufficient disk space at saving location of Image File")
            std::fprintf(stderr, "disk-image-save: %s\n", text.c_str());
    std::printf("%s\n", modes.outputPath().c_str());
    return status == "Image Saved,Choose any one of the mode and click next." ? 0 : 1;
}
