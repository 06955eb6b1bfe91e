// The Qt seams: the dispatcher runs a worker's call on the interface thread while the worker
// waits; message boxes show the caption, icon and buttons asked for and answer the button
// chosen; the progress and status sinks reach their widgets from a worker.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>

#include <climits>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/ui/qt_dispatcher.h"
#include "platform/ui/qt_message_sink.h"
#include "platform/ui/qt_progress_status.h"

namespace dh::platform::ui {
namespace {

// The worker cannot get its call run unless this thread turns its event loop, so the loop has to
// run before the join. `value` is a plain int: the worker reads it after runAndWait returns, which
// puts the write on the interface thread before that read.
TEST(QtDispatcher, AWorkersCallRunsOnTheInterfaceThreadAndTheWorkerWaitsForIt) {
    QtDispatcher dispatcher;
    std::atomic<bool> ranOnUi{false};
    std::atomic<bool> returned{false};
    int value = 0;
    std::thread worker{[&] {
        dispatcher.runAndWait([&] {
            ranOnUi = QThread::currentThread() == qApp->thread();
            value = 42;
        });
        // The call is complete once runAndWait returns.
        returned = value == 42;
    }};
    // qWaitFor processes events while it polls. A join in its place would block the very thread
    // the queued call needs, and neither side would go on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 5000));
    worker.join();
    EXPECT_TRUE(ranOnUi);
}

TEST(QtDispatcher, OnTheInterfaceThreadACallRunsAtOnce) {
    QtDispatcher dispatcher;
    bool ran = false;
    dispatcher.runAndWait([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(QtDispatcher, OnceClosedAWorkersCallsAreDroppedAndItDoesNotWait) {
    QtDispatcher dispatcher;
    dispatcher.close();
    std::atomic<bool> ran{false};
    std::atomic<bool> done{false};
    std::thread worker{[&] {
        dispatcher.runAndWait([&] { ran = true; });
        done = true;
    }};
    worker.join();  // no event loop runs here: a call that waited would never return
    EXPECT_TRUE(done);
    EXPECT_FALSE(ran);
    bool direct = false;
    dispatcher.runAndWait([&] { direct = true; });  // the interface thread's own calls still run
    EXPECT_TRUE(direct);
}

struct BoxSeen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Answers the next message box with `button` and records what it showed.
void answerNextBox(BoxSeen& seen, QMessageBox::StandardButton button) {
    // The timer lives on the heap because this function returns before the box opens. Call it
    // before show(): show() blocks until the box is answered, and the ticks arrive in the event
    // loop that runs meanwhile. `seen` must outlive the answer.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, button] {
        // Until the box is up the active modal widget is null or something else, and the next tick
        // 5 ms later tries again.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        // deleteLater instead of delete, as the timer is still emitting the signal that runs this
        // lambda.
        timer->stop();
        timer->deleteLater();
        // Recorded before the click, which closes the box. `button` must be one the box offers,
        // since QMessageBox::button gives null for any other.
        seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
        box->button(button)->click();
    });
    timer->start();
}

TEST(QtMessageSink, ShowsTheBoxAskedForAndAnswersTheButton) {
    QtMessageSink sink;
    BoxSeen seen;
    answerNextBox(seen, QMessageBox::No);
    const auto answer = sink.show(titledMessage("Are you sure to stop the running process?", MessageIcon::Question,
                                                MessageButtons::YesNo));
    EXPECT_EQ(answer, MessageAnswer::No);
    EXPECT_EQ(seen.title, "Kelvorn Diskmend-x64 v22.0");
    EXPECT_EQ(seen.text, "Are you sure to stop the running process?");
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
}

TEST(QtMessageSink, ABoxWithoutCaptionShowsTheProgramsName) {
    QtMessageSink sink;
    BoxSeen seen;
    answerNextBox(seen, QMessageBox::Ok);
    EXPECT_EQ(sink.show(Message{"not a vhd file", {}}), MessageAnswer::Ok);
    EXPECT_EQ(seen.title, "diskharbor");
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);
}

TEST(QtMessageSink, AWorkersBoxIsShownOnTheInterfaceThread) {
    QtMessageSink sink;
    BoxSeen seen;
    answerNextBox(seen, QMessageBox::Yes);
    // -1 stands for no answer yet; the wait below ends when the worker stores the answer's number.
    std::atomic<int> answer{-1};
    std::thread worker{[&] {
        answer = static_cast<int>(sink.show(titledMessage("Information lost, please click Back button and parse again",
                                                          MessageIcon::Information, MessageButtons::YesNo)));
    }};
    // This one wait serves both the worker's box and the timer that answers it, as both need this
    // thread's event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.load() >= 0; }, 5000));
    worker.join();
    EXPECT_EQ(answer.load(), static_cast<int>(MessageAnswer::Yes));
    EXPECT_EQ(seen.text, "Information lost, please click Back button and parse again");
}

TEST(QtSinks, AWorkerReachesTheBarAndTheLabel) {
    QProgressBar bar;
    QLabel label;
    QtProgressBarSink progress{&bar};
    QtLabelStatusSink status{&label};
    std::atomic<bool> done{false};
    std::thread worker{[&] {
        progress.setRange(0, 5'000'000'000);  // wider than Qt's int: scaled by 3
        progress.setPosition(2'500'000'000);
        status.setStatus("Scanning partition.....");
        done = true;
    }};
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
    worker.join();
    EXPECT_EQ(bar.minimum(), 0);
    // 5,000,000,000 / 2 is still above INT_MAX (2,147,483,647), so 3 is the smallest whole divisor
    // that fits: 1,666,666,666 after rounding down. The position is divided by the same 3.
    EXPECT_EQ(bar.maximum(), 1'666'666'666);
    EXPECT_EQ(bar.value(), 833'333'333) << "half way";
    EXPECT_EQ(label.text(), "Scanning partition.....");
}

TEST(QtSinks, BarValuesKeepThePositionsShareOfWideRanges) {
    struct Case { std::int64_t low, high, position; BarValues expected; };
    const std::int64_t tebibyteSectors = std::int64_t{1} << 31;  // a disk of 1 TiB in sectors
    // A range that fits an int passes unscaled, up to and including INT_MAX.
    for (const Case& c : {Case{0, 1000, 250, {0, 1000, 250}},
                          Case{0, INT_MAX, INT_MAX, {0, INT_MAX, INT_MAX}},
                          Case{0, tebibyteSectors, tebibyteSectors / 2, {0, 1 << 30, 1 << 29}},
                          Case{0, std::int64_t{1} << 40, std::int64_t{3} << 38, {0, 2'143'297'520, 1'607'473'140}},
                          Case{0, INT64_MAX, INT64_MAX, {0, 2'147'483'646, 2'147'483'646}},
                          Case{0, 100, 500, {0, 100, 500}}}) {
        EXPECT_EQ(barValues(c.low, c.high, c.position), c.expected) << c.high << " " << c.position;
    }
}

}  // namespace
}  // namespace dh::platform::ui
