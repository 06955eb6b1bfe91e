// prog.inf: splitting its text at the first '*', and the file the build writes.
#include "prog_inf.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace harborlaunch {
namespace {

struct SplitCase {
    const char* name;
    std::string text;
    std::optional<std::pair<std::string, std::string>> expected;  // nullopt: no '*'
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitProgInfTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitProgInfTest, Splits) {
    const auto& c = GetParam();
    const auto paths = splitProgInf(QByteArray(c.text.data(), static_cast<qsizetype>(c.text.size())));
    if (!c.expected) {
        EXPECT_FALSE(paths.has_value());
        return;
    }
    ASSERT_TRUE(paths.has_value());
    EXPECT_EQ(paths->path32Bit.toStdString(), c.expected->first);
    EXPECT_EQ(paths->path64Bit.toStdString(), c.expected->second);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(ProgInf, SplitProgInfTest, ::testing::Values(
    SplitCase{"TwoPaths", "x86/app*x64/app", {{"x86/app", "x64/app"}}},
    SplitCase{"SecondStarStaysInTheRightPart", "a*b*c", {{"a", "b*c"}}},
    SplitCase{"LineBreakBecomesPartOfThePath", "a*b\n", {{"a", "b\n"}}},
    SplitCase{"NothingTrimmed", " a\r\n* b ", {{" a\r\n", " b "}}},
    SplitCase{"StarAlone", "*", {{"", ""}}},
    SplitCase{"NoStar", "x64/app", std::nullopt},
    SplitCase{"Empty", "", std::nullopt},
    SplitCase{"ZeroByteEndsTheText", "a\0*b"s, std::nullopt},
    SplitCase{"ZeroByteCutsTheRightPart", "a*b\0c"s, {{"a", "b"}}}),
    [](const auto& param) { return std::string{param.param.name}; });

TEST(ReadProgInf, MissingFileIsMissing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(readProgInf(dir.path()).status, ProgInfStatus::Missing);
}

TEST(ReadProgInf, ReadsTheWholeFileAsBytes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray text("x86/\xe9t\xe9*x64/app\n", 15);
    QFile f(dir.filePath("prog.inf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    const ProgInfText read = readProgInf(dir.path());
    EXPECT_EQ(read.status, ProgInfStatus::Read);
    EXPECT_EQ(read.text, text);
}

TEST(BuildPath, JoinsTheFolderAndThePathAsGiven) {
    EXPECT_EQ(buildPath("/opt/harbor", "x64/app"), "/opt/harbor/x64/app");
    EXPECT_EQ(buildPath("/opt/harbor/", "x64/app"), "/opt/harbor/x64/app");
    EXPECT_EQ(buildPath("/opt/harbor", "app\n"), "/opt/harbor/app\n");
}

// The build puts prog.inf beside the launcher, naming the one build there for both choices.
TEST(BuiltProgInf, NamesDiskharborBesideTheLauncherForBothChoices) {
    const QString launcherDir = QFileInfo(QString::fromUtf8(DH_LAUNCHER_PATH)).absolutePath();
    const ProgInfText read = readProgInf(launcherDir);
    ASSERT_EQ(read.status, ProgInfStatus::Read) << launcherDir.toStdString();
    const auto paths = splitProgInf(read.text);
    ASSERT_TRUE(paths.has_value()) << read.text.toStdString();
    const QString program = QFileInfo(QString::fromUtf8(DH_DISKHARBOR_PATH)).canonicalFilePath();
    ASSERT_FALSE(program.isEmpty());
    for (const QByteArray& part : {paths->path32Bit, paths->path64Bit})
        EXPECT_EQ(QFileInfo(buildPath(launcherDir, part)).canonicalFilePath(), program)
            << part.toStdString();
}

}  // namespace
}  // namespace harborlaunch
