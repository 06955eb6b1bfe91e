// RecordingMessageSink and the titled-box helper.
#include "platform/messages.h"

namespace dh::platform {

// Builds boxes under the application title, and records boxes while answering them from a prepared
// queue. One mutex guards both the record and the queue, so storing a box and taking its answer
// form a single step.
Message titledMessage(std::string text, MessageIcon icon, MessageButtons buttons) {
    return Message{std::move(text), std::string{kApplicationTitle}, icon, buttons};
}

MessageAnswer RecordingMessageSink::show(const Message& message) {
    std::lock_guard lock{mutex_};
    shown_.push_back(message);
    if (!answers_.empty()) {
        // Answers leave in the order they were queued and are not matched against the box's
        // buttons: a queued No is returned even for an Ok box.
        const MessageAnswer a = answers_.front();
        answers_.pop_front();
        return a;
    }
    switch (message.buttons) {
    case MessageButtons::YesNo:
    case MessageButtons::YesNoCancel: return MessageAnswer::Yes;
    case MessageButtons::RetryCancel: return MessageAnswer::Retry;
    case MessageButtons::Ok:
    case MessageButtons::OkCancel: break;
    }
    return MessageAnswer::Ok;
}

void RecordingMessageSink::queueAnswer(MessageAnswer answer) {
    std::lock_guard lock{mutex_};
    answers_.push_back(answer);
}

std::vector<Message> RecordingMessageSink::shown() const {
    std::lock_guard lock{mutex_};
    // The copy is made before the lock is released, so later boxes don't change the caller's list.
    return shown_;
}

std::vector<std::string> RecordingMessageSink::texts() const {
    std::lock_guard lock{mutex_};
    std::vector<std::string> out;
    out.reserve(shown_.size());
    for (const auto& m : shown_) out.push_back(m.text);
    return out;
}

void RecordingMessageSink::clear() {
    std::lock_guard lock{mutex_};
    shown_.clear();
    answers_.clear();
}

}  // namespace dh::platform
