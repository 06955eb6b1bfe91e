// The committed NTFS fixture volumes for the integration tests: unpacking them into the build
// folder, wrapping them into a partitioned disk and its containers, and reading their truth.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace dh::test::ntfs {

namespace fs = std::filesystem;

// Where make-ntfs-images.sh left the images and their truth (next to this test's sources).
inline fs::path fixtureSourceDir() {
    return fs::path{__FILE__}.parent_path().parent_path().parent_path() / "fixtures" / "ntfs";
}

// Beside the shared fixture folder (which its own script owns), in the build folder.
inline fs::path workDir() {
#ifdef DH_FIXTURES_DIR
    const fs::path dir = fs::path{DH_FIXTURES_DIR}.parent_path() / "ntfs-fixtures";
#else
    const fs::path dir = fs::temp_directory_path() / "dh-ntfs-fixtures";
#endif
    fs::create_directories(dir);
    return dir;
}

inline bool haveTool(const char* name) {
    const std::string command = std::string{"command -v "} + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

inline std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// A name of this process's own for a file being made: tests run as parallel processes, and
// each makes what it needs under such a name and renames it into place, which is atomic.
inline fs::path partName(const fs::path& out) { return out.string() + ".part" + std::to_string(::getpid()); }

// The bare volume, unpacked once; nullopt (with `why`) when it cannot be had.
inline std::optional<fs::path> volumeImage(const std::string& volume, std::string& why) {
    const fs::path packed = fixtureSourceDir() / (volume + ".img.xz");
    if (!fs::exists(packed)) {
        why = "missing fixture " + packed.string() + " (made by tests/fixtures/ntfs/make-ntfs-images.sh)";
        return std::nullopt;
    }
    const fs::path out = workDir() / (volume + ".img");
    if (fs::exists(out) && fs::last_write_time(out) >= fs::last_write_time(packed)) return out;
    if (!haveTool("xz")) {
        why = "xz is missing";
        return std::nullopt;
    }
    const fs::path part = partName(out);
    if (std::system(("xz -dc " + quoted(packed) + " > " + quoted(part)).c_str()) != 0) {
        why = "xz could not unpack " + packed.string();
        return std::nullopt;
    }
    fs::rename(part, out);
    return out;
}

// A disk of 1 MiB of MBR and gap, then the volume as partition 1 (type 0x07), then nothing:
// the parser then works at a base offset of 1 MiB.
inline std::optional<fs::path> partitionedDisk(const std::string& volume, std::string& why) {
    const auto image = volumeImage(volume, why);
    if (!image) return std::nullopt;
    const fs::path out = workDir() / (volume + ".disk.raw");
    if (fs::exists(out) && fs::last_write_time(out) >= fs::last_write_time(*image)) return out;
    const std::uint64_t volumeBytes = fs::file_size(*image);
    std::vector<char> mbr(1 << 20, 0);
    const std::uint32_t first = 2048;
    const auto sectors = static_cast<std::uint32_t>(volumeBytes / 512);
    char* e = mbr.data() + 446;
    e[4] = 0x07;
    for (int i = 0; i < 4; ++i) e[8 + i] = static_cast<char>((first >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i) e[12 + i] = static_cast<char>((sectors >> (8 * i)) & 0xFF);
    mbr[510] = 0x55;
    mbr[511] = static_cast<char>(0xAA);
    const fs::path part = partName(out);
    {
        std::ofstream o{part, std::ios::binary};
        o.write(mbr.data(), static_cast<std::streamsize>(mbr.size()));
        std::ifstream in{*image, std::ios::binary};
        o << in.rdbuf();
    }
    fs::rename(part, out);
    return out;
}

// The partitioned disk in a qemu-img container ("vpc": dynamic VHD, "vmdk": sparse VMDK).
inline std::optional<fs::path> container(const std::string& volume, const std::string& format,
                                         std::string& why) {
    const auto disk = partitionedDisk(volume, why);
    if (!disk) return std::nullopt;
    if (!haveTool("qemu-img")) {
        why = "qemu-img is missing";
        return std::nullopt;
    }
    const fs::path out = workDir() / (volume + ".disk." + (format == "vpc" ? "vhd" : format));
    if (fs::exists(out) && fs::last_write_time(out) >= fs::last_write_time(*disk)) return out;
    const std::string options = format == "vpc" ? " -o subformat=dynamic,force_size=on" : "";
    const fs::path part = partName(out);
    const std::string command = "qemu-img convert -q -f raw -O " + format + options + " " + quoted(*disk) +
                                " " + quoted(part);
    if (std::system(command.c_str()) != 0) {
        why = "qemu-img convert to " + format + " failed";
        return std::nullopt;
    }
    fs::rename(part, out);
    return out;
}

// A copy of the bare volume whose boot sector (its first 512 bytes) is zeroed.
inline std::optional<fs::path> zeroedBootCopy(const std::string& volume, std::string& why) {
    const auto image = volumeImage(volume, why);
    if (!image) return std::nullopt;
    const fs::path out = workDir() / (volume + ".noboot.img");
    if (fs::exists(out) && fs::last_write_time(out) >= fs::last_write_time(*image)) return out;
    const fs::path part = partName(out);
    fs::copy_file(*image, part, fs::copy_options::overwrite_existing);
    {
        std::fstream f{part, std::ios::in | std::ios::out | std::ios::binary};
        const std::vector<char> zeros(512, 0);
        f.write(zeros.data(), 512);
    }
    fs::rename(part, out);
    return out;
}

inline std::vector<std::vector<std::string>> readTsv(const fs::path& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in{path};
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::string field;
        std::istringstream s{line};
        while (std::getline(s, field, '\t')) fields.push_back(field);
        if (!line.empty() && line.back() == '\t') fields.emplace_back();
        rows.push_back(std::move(fields));
    }
    return rows;
}

struct TruthRow {
    std::string path;
    char kind = 'f';
    std::uint64_t size = 0;
    std::string sha256;
    std::string mtime, atime;
    bool deleted = false;
    bool intact = false;
    bool present = false;
    std::string notes;
};

inline std::vector<TruthRow> readTruth(const std::string& volume) {
    std::vector<TruthRow> out;
    for (const auto& f : readTsv(fixtureSourceDir() / (volume + ".truth.tsv"))) {
        TruthRow r;
        r.path = f.at(0);
        r.kind = f.at(1).at(0);
        r.size = std::stoull(f.at(2));
        r.sha256 = f.at(3);
        r.mtime = f.at(4);
        r.atime = f.at(5);
        r.deleted = f.at(7) == "1";
        r.intact = f.at(8) == "1";
        r.present = f.at(9) == "1";
        r.notes = f.size() > 11 ? f.at(11) : "";
        out.push_back(std::move(r));
    }
    return out;
}

inline std::map<std::string, std::string> readVolumeFacts(const std::string& volume) {
    std::map<std::string, std::string> facts;
    for (const auto& f : readTsv(fixtureSourceDir() / (volume + ".volume.tsv")))
        if (f.size() >= 2) facts[f[0]] = f[1];
    return facts;
}

}  // namespace dh::test::ntfs
