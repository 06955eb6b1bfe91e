// prog.inf: where the two builds lie, read from the launcher's own folder.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace harborlaunch {

inline constexpr char kProgInfName[] = "prog.inf";

// The two paths as the file gives them, relative to the launcher's folder.
struct BuildPaths {
    QByteArray path32Bit;  // everything before the first '*'
    QByteArray path64Bit;  // everything after it, further '*' and line breaks included
};

// Splits the file's text at its first '*'. The text counts up to its first zero byte and
// nothing is trimmed: a line break after the second path becomes part of that path. nullopt
// when there is no '*'.
std::optional<BuildPaths> splitProgInf(const QByteArray& text);

enum class ProgInfStatus { Read, Missing, ReadFailed };

struct ProgInfText {
    ProgInfStatus status = ProgInfStatus::Missing;
    QByteArray text;
    QString error;  // why reading failed after the file opened
};

// Reads folder/prog.inf whole. A file that cannot be opened is Missing; one that opens but
// cannot be read is ReadFailed, with the reason.
ProgInfText readProgInf(const QString& folder);

// folder + relative path, the path's bytes taken as a local file name.
QString buildPath(const QString& folder, const QByteArray& relativePath);

}  // namespace harborlaunch
