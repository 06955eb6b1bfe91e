// The committed NTFS fixture volumes for the integration tests: unpacking them into the build
// folder, wrapping them into a partitioned disk and its containers, and reading their truth.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/volume_fixture.h"

namespace dh::test::ntfs {

namespace fs = std::filesystem;

// Where make-ntfs-images.sh left the images and their truth (next to this test's sources).
inline fs::path fixtureSourceDir() {
    return fs::path{__FILE__}.parent_path().parent_path().parent_path() / "fixtures" / "ntfs";
}

inline const volumes::FixtureVolumes& ntfsVolumes() {
    static const volumes::FixtureVolumes set{fixtureSourceDir(), "ntfs-fixtures",
                                             "tests/fixtures/ntfs/make-ntfs-images.sh"};
    return set;
}

inline fs::path workDir() { return volumes::workDir(ntfsVolumes()); }
using volumes::haveTool;
using volumes::partName;
using volumes::quoted;
using volumes::readTsv;
using volumes::expectedSizeText;

// The bare volume, unpacked once; nullopt (with `why`) when it cannot be had.
inline std::optional<fs::path> volumeImage(const std::string& volume, std::string& why) {
    return volumes::volumeImage(ntfsVolumes(), volume, why);
}

// A text file of the fixture (V.truth.tsv, V.records.tsv, ...), committed as it is or, for
// the large volumes, compressed (V.truth.tsv.xz): the path of a readable copy.
inline fs::path fixtureText(const std::string& name) {
    const fs::path plain = fixtureSourceDir() / name;
    if (fs::exists(plain)) return plain;
    const fs::path packed = fixtureSourceDir() / (name + ".xz");
    const fs::path out = workDir() / name;
    if (fs::exists(out) && fs::exists(packed) && fs::last_write_time(out) >= fs::last_write_time(packed)) return out;
    const fs::path part = partName(out);
    if (fs::exists(packed) && std::system(("xz -dc " + quoted(packed) + " > " + quoted(part)).c_str()) == 0)
        fs::rename(part, out);
    return out;
}

// A disk of 1 MiB of MBR and gap, then the volume as partition 1 (type 0x07), then nothing:
// the parser then works at a base offset of 1 MiB.
inline std::optional<fs::path> partitionedDisk(const std::string& volume, std::string& why) {
    return volumes::mbrDisk(ntfsVolumes(), volume, 0x07, why);
}

// The partitioned disk in a qemu-img container ("vpc": dynamic VHD, "vmdk": sparse VMDK).
inline std::optional<fs::path> container(const std::string& volume, const std::string& format,
                                         std::string& why) {
    const auto disk = partitionedDisk(volume, why);
    if (!disk) return std::nullopt;
    return volumes::container(*disk, format, why);
}

// A copy of the bare volume whose boot sector (its first 512 bytes) is zeroed.
inline std::optional<fs::path> zeroedBootCopy(const std::string& volume, std::string& why) {
    const auto image = volumeImage(volume, why);
    if (!image) return std::nullopt;
    const fs::path out = workDir() / (volume + ".noboot.img");
    if (fs::exists(out) && fs::last_write_time(out) >= fs::last_write_time(*image)) return out;
    const fs::path part = partName(out);
    if (std::system(("cp --sparse=always " + quoted(*image) + " " + quoted(part)).c_str()) != 0) {
        why = "could not copy " + image->string();
        return std::nullopt;
    }
    {
        std::fstream f{part, std::ios::in | std::ios::out | std::ios::binary};
        const std::vector<char> zeros(512, 0);
        f.write(zeros.data(), 512);
    }
    fs::rename(part, out);
    return out;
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
    std::uint64_t record = 0;  // the MFT record number (0 when not present)
};

inline std::vector<TruthRow> readTruth(const std::string& volume) {
    std::vector<TruthRow> out;
    for (const auto& f : readTsv(fixtureText(volume + ".truth.tsv"))) {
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
        r.record = f.at(10) == "-" ? 0 : std::stoull(f.at(10));
        out.push_back(std::move(r));
    }
    return out;
}

inline std::map<std::string, std::string> readVolumeFacts(const std::string& volume) {
    std::map<std::string, std::string> facts;
    for (const auto& f : readTsv(fixtureText(volume + ".volume.tsv")))
        if (f.size() >= 2) facts[f[0]] = f[1];
    return facts;
}

}  // namespace dh::test::ntfs
