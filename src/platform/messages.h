// The message seam: message boxes as core code asks for them, answered by the user interface
// (Qt) or by a recording implementation in tests and tools.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dh::platform {

// The caption of every page and of the program's message boxes.
inline constexpr std::string_view kApplicationTitle = "Kelvorn Diskmend-x64 v22.0";
// The caption a box shows when it is given none: the program's file name.
inline constexpr std::string_view kProgramFileName = "diskharbor";

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No, Retry };

struct Message {
    std::string text;
    std::string caption;  // empty: the box shows kProgramFileName
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;

    bool operator==(const Message&) const = default;
};

// A box with the application title as caption.
Message titledMessage(std::string text, MessageIcon icon = MessageIcon::Information,
                      MessageButtons buttons = MessageButtons::Ok);

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Shows the box and returns the button the user chose.
    virtual MessageAnswer show(const Message& message) = 0;
};

// Records every box and answers from a queue of prepared answers; when the queue is empty it
// answers the box's first button (Ok or Yes). Safe to call from several threads.
class RecordingMessageSink final : public MessageSink {
public:
    MessageAnswer show(const Message& message) override;

    void queueAnswer(MessageAnswer answer);
    std::vector<Message> shown() const;
    std::vector<std::string> texts() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Message> shown_;
    std::deque<MessageAnswer> answers_;
};

}  // namespace dh::platform
