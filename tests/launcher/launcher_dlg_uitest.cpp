// The launcher's dialog, clicked as a user clicks it, with the start call recorded; and one
// real start of a small program, detached.
#include "launcher_dlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "build_starter.h"

namespace harborlaunch {
namespace {

class RecordingStarter final : public BuildStarter {
public:
    void open(const QString& filePath) override { opened.push_back(filePath); }
    std::vector<QString> opened;
};

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

class LauncherDlgTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    RecordingStarter starter;
    std::optional<CLunderfaxDlg> dialog;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        dialog.emplace(dir.path(), starter);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&*dialog));
    }
    void click(QAbstractButton& b) { QTest::mouseClick(&b, Qt::LeftButton); }
};

TEST_F(LauncherDlgTest, ShowsItsTextsWithTheSixtyFourBitBuildPreselected) {
    EXPECT_EQ(dialog->windowTitle(), "harborlaunch");
    const auto* group = dialog->findChild<QGroupBox*>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), "Select Windows OS Version:");
    EXPECT_EQ(dialog->radio32Bit().text(), "32-bit(For 32 bit OS)");
    EXPECT_EQ(dialog->radio64Bit().text(), "64-bit(For 64 bit OS)");
    EXPECT_EQ(dialog->okButton().text(), "OK");
    EXPECT_EQ(dialog->cancelButton().text(), "Cancel");
    EXPECT_TRUE(dialog->okButton().isDefault());
    EXPECT_FALSE(dialog->radio32Bit().isChecked());
    EXPECT_TRUE(dialog->radio64Bit().isChecked());
    for (const QRadioButton* radio : {&dialog->radio32Bit(), &dialog->radio64Bit()})
        EXPECT_GE(radio->width(), radio->sizeHint().width()) << "the text is cut off";
    QDir().mkpath(DH_SCREENSHOT_DIR);
    EXPECT_TRUE(dialog->grab().save(DH_SCREENSHOT_DIR "/harborlaunch.png"));
}

TEST_F(LauncherDlgTest, TheHandlersKeepExactlyOneRadioChecked) {
    struct Step {
        bool click32;
        bool expect32;
    };
    // A click on the checked button leaves it checked; a click on the other one moves it.
    for (const Step s : {Step{false, false}, Step{true, true}, Step{true, true}, Step{false, false}}) {
        click(s.click32 ? dialog->radio32Bit() : dialog->radio64Bit());
        EXPECT_EQ(dialog->radio32Bit().isChecked(), s.expect32);
        EXPECT_EQ(dialog->radio64Bit().isChecked(), !s.expect32);
    }
}

TEST_F(LauncherDlgTest, CancelStartsNothing) {
    writeFile(dir.filePath("prog.inf"), "x86/app*x64/app");
    writeFile(dir.filePath("x86/app"), "");
    writeFile(dir.filePath("x64/app"), "");
    click(dialog->cancelButton());
    EXPECT_TRUE(starter.opened.empty());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible());
}

struct OkCase {
    const char* name;
    std::optional<QByteArray> progInf;  // nullopt: no prog.inf
    std::vector<const char*> files;     // made inside the launcher's folder
    bool choose32Bit;
    std::optional<const char*> started;  // relative to the folder; nullopt: nothing
};
void PrintTo(const OkCase& c, std::ostream* os) { *os << c.name; }

class LauncherOkTest : public LauncherDlgTest, public ::testing::WithParamInterface<OkCase> {};

TEST_P(LauncherOkTest, StartsTheChosenBuildAndCloses) {
    const OkCase& c = GetParam();
    if (c.progInf) writeFile(dir.filePath("prog.inf"), *c.progInf);
    for (const char* f : c.files) writeFile(dir.filePath(f), "");
    if (c.choose32Bit) click(dialog->radio32Bit());
    click(dialog->okButton());
    if (c.started) {
        ASSERT_EQ(starter.opened.size(), 1u);
        EXPECT_EQ(starter.opened[0], dir.filePath(*c.started));
    } else {
        EXPECT_TRUE(starter.opened.empty()) << starter.opened.front().toStdString();
    }
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
}

const std::vector<const char*> kBothBuilds{"x86/app", "x64/app"};

INSTANTIATE_TEST_SUITE_P(Launcher, LauncherOkTest, ::testing::Values(
    OkCase{"SixtyFourBitByDefault", "x86/app*x64/app", kBothBuilds, false, "x64/app"},
    OkCase{"ThirtyTwoBitChosen", "x86/app*x64/app", kBothBuilds, true, "x86/app"},
    OkCase{"LineBreakStartsNothingForSixtyFour", "x86/app*x64/app\n", kBothBuilds, false, std::nullopt},
    OkCase{"LineBreakLeavesThirtyTwo", "x86/app*x64/app\n", kBothBuilds, true, "x86/app"},
    OkCase{"TwoStarsRightPartKeepsTheSecond", "a*b*c", {"a", "b*c", "b", "c"}, false, "b*c"},
    OkCase{"NoProgInf", std::nullopt, kBothBuilds, false, std::nullopt},
    OkCase{"NoStar", "x64/app", kBothBuilds, false, std::nullopt},
    OkCase{"MissingBuild", "x86/app*x64/gone", kBothBuilds, false, std::nullopt},
    OkCase{"EmptyPathNamesTheFolder", "x86/app*", kBothBuilds, false, std::nullopt}),
    [](const auto& param) { return std::string{param.param.name}; });

// The desktop starter runs the chosen program and returns without waiting for it: the
// program starts, then waits for a file the test makes only after OK has returned.
TEST(DesktopBuildStarter, StartsTheChosenProgramDetached) {
    // Beside the test program: a temporary folder may be mounted without the right to run.
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/launch-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString started = dir.filePath("started");
    const QString go = dir.filePath("go");
    const QString finished = dir.filePath("finished");
    // The loop is bounded, so the program ends even if the test never makes "go".
    const QByteArray script = QStringLiteral(
        "#!/bin/sh\n"
        ": > '%1'\n"
        "i=0\n"
        "while [ ! -e '%2' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
        ": > '%3'\n").arg(started, go, finished).toUtf8();
    const QString program = dir.filePath("build64");
    writeFile(program, script);
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    writeFile(dir.filePath("prog.inf"), "build32*build64");

    DesktopBuildStarter starter;
    CLunderfaxDlg dialog(dir.path(), starter);
    dialog.show();
    QTest::mouseClick(&dialog.okButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(started); }, 20000));
    EXPECT_FALSE(QFileInfo::exists(finished));
    writeFile(go, "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(finished); }, 20000));
}

}  // namespace
}  // namespace harborlaunch
