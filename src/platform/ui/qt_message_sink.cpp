// QtMessageSink: Message to QMessageBox and back.
#include "platform/ui/qt_message_sink.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/ui/qt_dispatcher.h"

namespace dh::platform::ui {

namespace {

// Turns a message into a modal box and the pressed button back into an answer. show builds the box
// inside a call handed to the user-interface thread, with icon and buttons from the two mapping
// functions; exec blocks there while the caller waits, and answerOf translates its result.
QMessageBox::Icon iconOf(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons buttonsOf(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::Ok: return QMessageBox::Ok;
    case MessageButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

MessageAnswer answerOf(int button, MessageButtons buttons) {
    switch (button) {
    case QMessageBox::Ok: return MessageAnswer::Ok;
    case QMessageBox::Yes: return MessageAnswer::Yes;
    case QMessageBox::No: return MessageAnswer::No;
    case QMessageBox::Retry: return MessageAnswer::Retry;
    case QMessageBox::Cancel: return MessageAnswer::Cancel;
    default: break;
    }
    // Closed without a button: what the box's escape button would have answered.
    switch (buttons) {
    case MessageButtons::Ok: return MessageAnswer::Ok;
    case MessageButtons::YesNo: return MessageAnswer::No;
    // OkCancel, YesNoCancel and RetryCancel each have a Cancel button. A result of 0 thus gives
    // Cancel for them, but No for YesNo.
    default: return MessageAnswer::Cancel;
    }
}

}  // namespace

QWidget* messageOwner() { return QApplication::activeWindow(); }

QtMessageSink::QtMessageSink() = default;

MessageAnswer QtMessageSink::show(const Message& message) {
    // Stays Cancel if the call is dropped, for instance when no wake descriptor could be made. The
    // captures by reference hold because runAndWait does not return while the call can still run.
    MessageAnswer answer = MessageAnswer::Cancel;
    calls_.runAndWait([&] {
        const QString caption = QString::fromStdString(
            message.caption.empty() ? std::string{kProgramFileName} : message.caption);
        QMessageBox box(iconOf(message.icon), caption, QString::fromStdString(message.text),
                        buttonsOf(message.buttons), messageOwner());
        // The default format guesses, and could take text with angle brackets for markup; plain
        // text shows it as written.
        box.setTextFormat(Qt::PlainText);
        answer = answerOf(box.exec(), message.buttons);
    });
    return answer;
}

}  // namespace dh::platform::ui
