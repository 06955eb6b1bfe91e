// prog.inf: reading the file and splitting it into the two builds' paths.
#include "prog_inf.h"

#include <QDir>
#include <QFile>

namespace harborlaunch {

std::optional<BuildPaths> splitProgInf(const QByteArray& text) {
    const qsizetype zero = text.indexOf('\0');
    const QByteArray counted = zero < 0 ? text : text.left(zero);
    const qsizetype star = counted.indexOf('*');
    if (star < 0) return std::nullopt;
    return BuildPaths{counted.left(star), counted.mid(star + 1)};
}

ProgInfText readProgInf(const QString& folder) {
    QFile file(QDir(folder).filePath(QString::fromLatin1(kProgInfName)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    ProgInfText result;
    result.text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.status = ProgInfStatus::ReadFailed;
        result.error = file.errorString();
        result.text.clear();
    } else {
        result.status = ProgInfStatus::Read;
    }
    return result;
}

QString buildPath(const QString& folder, const QByteArray& relativePath) {
    QString base = folder;
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return base + QFile::decodeName(relativePath);
}

}  // namespace harborlaunch
