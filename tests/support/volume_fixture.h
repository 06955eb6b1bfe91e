// Committed fixture volumes (made by a script beside them, xz-compressed) for the integration
// tests: unpacking them into the build folder, placing them as partition 1 of a raw disk
// (MBR or GPT) and converting that disk into qemu-img containers, each made once and renamed
// into place, so that tests running as parallel processes share them safely.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace dh::test::volumes {

namespace fs = std::filesystem;

// Where one file system's volumes live.
struct FixtureVolumes {
    fs::path sourceDir;    // the committed V.img.xz and truth files
    std::string workName;  // the folder in the build tree the tests unpack into
    std::string maker;     // the script that makes them, for the skip message
};

inline fs::path workDir(const FixtureVolumes& set) {
#ifdef DH_FIXTURES_DIR
    const fs::path dir = fs::path{DH_FIXTURES_DIR}.parent_path() / set.workName;
#else
    const fs::path dir = fs::temp_directory_path() / ("dh-" + set.workName);
#endif
    fs::create_directories(dir);
    return dir;
}

inline bool haveTool(const char* name) {
    const std::string command = std::string{"command -v "} + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

inline std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// A name of this process's own for a file being made, renamed into place when done.
inline fs::path partName(const fs::path& out) { return out.string() + ".part" + std::to_string(::getpid()); }

// Whether `out` is there and newer than what it is made from.
inline bool isFresh(const fs::path& out, const fs::path& from) {
    return fs::exists(out) && fs::last_write_time(out) >= fs::last_write_time(from);
}

// The bare volume, unpacked once; nullopt (with `why`) when it cannot be had.
inline std::optional<fs::path> volumeImage(const FixtureVolumes& set, const std::string& volume, std::string& why) {
    const fs::path packed = set.sourceDir / (volume + ".img.xz");
    if (!fs::exists(packed)) {
        why = "missing fixture " + packed.string() + " (made by " + set.maker + ")";
        return std::nullopt;
    }
    const fs::path out = workDir(set) / (volume + ".img");
    if (isFresh(out, packed)) return out;
    if (!haveTool("xz")) {
        why = "xz is missing";
        return std::nullopt;
    }
    const fs::path part = partName(out);
    // Unpacked sparse: the zeros of a large, mostly empty volume take no space.
    if (std::system(("xz -dc " + quoted(packed) + " | cp --sparse=always /dev/stdin " + quoted(part)).c_str()) != 0) {
        why = "xz could not unpack " + packed.string();
        return std::nullopt;
    }
    fs::rename(part, out);
    return out;
}

// A disk of 1 MiB of MBR and gap, then the volume as partition 1 of MBR type `type`, then
// nothing: the parser then works at a base offset of 1 MiB.
inline std::optional<fs::path> mbrDisk(const FixtureVolumes& set, const std::string& volume, std::uint8_t type,
                                       std::string& why) {
    const auto image = volumeImage(set, volume, why);
    if (!image) return std::nullopt;
    const fs::path out = workDir(set) / (volume + ".disk.raw");
    if (isFresh(out, *image)) return out;
    const std::uint64_t volumeBytes = fs::file_size(*image);
    std::vector<char> mbr(1 << 20, 0);
    const std::uint32_t first = 2048;
    const auto sectors = static_cast<std::uint32_t>(volumeBytes / 512);
    char* e = mbr.data() + 446;
    e[4] = static_cast<char>(type);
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

// A GPT disk (sgdisk) whose partition 1, of type code `typeCode` (sgdisk's short codes), starts
// at sector 2048, spans `partitionMiB` MiB and holds the volume at its start.
inline std::optional<fs::path> gptDisk(const FixtureVolumes& set, const std::string& volume, const std::string& typeCode,
                                       std::uint64_t partitionMiB, std::string& why) {
    const auto image = volumeImage(set, volume, why);
    if (!image) return std::nullopt;
    if (!haveTool("sgdisk")) {
        why = "sgdisk is missing";
        return std::nullopt;
    }
    const fs::path out = workDir(set) / (volume + ".gpt.raw");
    if (isFresh(out, *image)) return out;
    const fs::path part = partName(out);
    fs::remove(part);
    const std::string mib = std::to_string(partitionMiB + 2);
    const std::string command =
        "truncate -s " + mib + "M " + quoted(part) + " && sgdisk -n 1:2048:+" + std::to_string(partitionMiB) +
        "M -t 1:" + typeCode + " " + quoted(part) + " >/dev/null && dd if=" + quoted(*image) + " of=" + quoted(part) +
        " bs=1M seek=1 conv=notrunc status=none";
    if (std::system(command.c_str()) != 0) {
        why = "could not make a GPT disk: " + command;
        return std::nullopt;
    }
    fs::rename(part, out);
    return out;
}

// The disk in a qemu-img container ("vpc": dynamic VHD, "vmdk": sparse VMDK).
inline std::optional<fs::path> container(const fs::path& disk, const std::string& format, std::string& why) {
    if (!haveTool("qemu-img")) {
        why = "qemu-img is missing";
        return std::nullopt;
    }
    fs::path out = disk;
    out.replace_extension(format == "vpc" ? ".vhd" : "." + format);
    if (isFresh(out, disk)) return out;
    const std::string options = format == "vpc" ? " -o subformat=dynamic,force_size=on" : "";
    const fs::path part = partName(out);
    const std::string command = "qemu-img convert -q -f raw -O " + format + options + " " + quoted(disk) +
                                " " + quoted(part);
    if (std::system(command.c_str()) != 0) {
        why = "qemu-img convert to " + format + " failed";
        return std::nullopt;
    }
    fs::rename(part, out);
    return out;
}

// The rows of a tab-separated file; empty lines and lines starting with '#' are skipped.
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

// Size texts as the list shows them, written out here so that a test does not take the
// formatter's word for it.
inline std::string expectedSizeText(std::uint64_t size) {
    char text[64];
    const double x = static_cast<double>(size);
    if (x >= 1073741824.0) std::snprintf(text, sizeof text, "%.2f GB", x / 1073741824.0);
    else if (x >= 1048576.0) std::snprintf(text, sizeof text, "%.2f MB", x / 1048576.0);
    else if (x >= 1024.0) std::snprintf(text, sizeof text, "%.2f KB", x / 1024.0);
    else std::snprintf(text, sizeof text, "%llu Bytes", static_cast<unsigned long long>(size));
    return text;
}

}  // namespace dh::test::volumes
