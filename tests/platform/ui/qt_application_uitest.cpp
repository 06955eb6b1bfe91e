// The one QApplication of the GUI test binary, made before the first test and gone after the
// last. Every *_uitest.cpp relies on it; none makes its own.
#include <QApplication>

#include <gtest/gtest.h>

// Under ThreadSanitizer: Qt is not built with it, so the memory calls Qt makes among its own
// threads (its pool for image work, its event queue) look unordered to it. Those calls are
// left out; our own code stays fully checked, as its accesses are instrumented, not
// intercepted.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n";
}

namespace {

// The offscreen platform says on every shown window that it cannot pass size hints on; that
// line says nothing about the test and would bury what does.
QtMessageHandler standardHandler = nullptr;

void filterMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QLatin1String("propagateSizeHints"))) return;
    if (standardHandler) standardHandler(type, context, text);
}

class QtApplicationEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "dh_ui_tests";
        static char* argv[] = {name, nullptr};
        standardHandler = qInstallMessageHandler(filterMessages);
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
