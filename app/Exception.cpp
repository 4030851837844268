// Composition and reporting of Manta::Exception messages.
#include "app/Exception.h"

#include <algorithm>
#include <cstring>

#include "platform/WindowSystem.h"

namespace Manta {

namespace {

// Codes without a case, such as 7, get "Unknown: ", while 0 adds no prefix at all.
const char* modulePrefix(int32_t module) {
    switch (module) {
    case 0: return "";
    case 1: return "Screen: ";
    case 2: return "Bitmap: ";
    case 3: return "ColorFormat: ";
    case 4: return "BMP: ";
    case 5: return "PCX: ";
    case 6: return "TGA: ";
    case 10: return "MCV: ";
    case 11: return "MCT: ";
    case 13: return "FileManager: ";
    case 15:
    case 16: return "Color: ";
    default: return "Unknown: ";
    }
}

// Appends to a fixed buffer, cutting what does not fit; the buffer stays terminated.
class MessageWriter {
public:
    // `size` must be at least 1, as the terminator is written at once.
    MessageWriter(char* buffer, size_t size) : buffer_(buffer), size_(size) { buffer_[0] = '\0'; }

    MessageWriter& operator<<(const char* piece) {
        if (piece == nullptr) piece = "(null)";
        // One byte is reserved for the terminator, so a 256-byte buffer takes 255 characters.
        // `length_` never passes size_ − 1, so the subtraction cannot wrap; once the buffer is
        // full, further pieces add nothing.
        size_t room = size_ - 1 - length_;
        size_t n = std::min(std::strlen(piece), room);
        std::memcpy(buffer_ + length_, piece, n);
        length_ += n;
        buffer_[length_] = '\0';
        return *this;
    }

private:
    char* buffer_;
    size_t size_;
    size_t length_ = 0;
};

}  // namespace

// Module 4 with KindFileNotFound and the text "a.bmp" gives "BMP: File: a.bmp not found". A null
// `text` is printed as "(null)" by the writer.
void Exception::composeMessage() {
    // The writer's constructor empties the buffer, so composing again replaces the earlier message
    // instead of extending it.
    MessageWriter out(message, sizeof message);
    out << modulePrefix(module);
    switch (kind) {
    case KindNoMemory: out << "Not enough memory"; break;
    case KindFileNotFound: out << "File: " << text << " not found"; break;
    case KindCannotOpen: out << "File: " << text << " could not be opened"; break;
    case KindCannotCreate: out << "File: " << text << " could not be created"; break;
    case KindCannotRead: out << "Unable to read from: " << text; break;
    case KindCannotWrite: out << "Unable to write to: " << text; break;
    case KindBadFormat: out << "Bad file data format: " << text; break;
    case KindUnknownFormat: out << "Unknown file data format: " << text; break;
    case KindBadConstructor: out << "Bad constructor parameters"; break;
    case KindBadParameters: out << "Bad parameters"; break;
    case KindBufferFormat: out << text << " -> Incorrect Buffer color-format "; break;
    case KindNoConversion: out << "There is no convenient depth-conversor available for: " << text; break;
    case KindTooBig: out << text << " -> Too big"; break;
    case KindNotPrepared: out << "You have to call prepare() for: " << text; break;
    // Takes KindText as well as any kind without a case, so an unexpected code still shows its
    // text.
    default: out << text; break;
    }
}

void Exception::report() {
    // The constructors leave `message` unset, so it has to be composed before the box reads it.
    // `text` is read only now and must still be alive at this point.
    composeMessage();
    Platform::messageBox(message, "Exception", Platform::MessageIcon::Error);
}

}  // namespace Manta
