// The pack file's records in their on-disk layout, and the directory list.
#include "files/PackFile.h"

#include <cstring>
#include <new>

#include "app/Exception.h"
#include "files/ReaderSupport.h"

namespace Manta {

namespace {

[[noreturn]] void emptyList() { throw Exception(Exception::ModuleNone, "Empty List"); }

}  // namespace

// The fields go out one by one because the struct's own layout differs: `count` is normally
// aligned to offset 32 there, while the record has it at 30.
void PackHeader::encode(uint8_t out[packHeaderSize]) const {
    std::memcpy(out, magic, sizeof magic);
    putLe32(out + 30, count);
    putLe32(out + 34, checksum);
}

void PackHeader::decode(const uint8_t in[packHeaderSize]) {
    std::memcpy(magic, in, sizeof magic);
    count = le32(in + 30);
    checksum = le32(in + 34);
}

void PackEntry::encode(uint8_t out[packEntrySize]) const {
    std::memcpy(out, name, sizeof name);
    putLe32(out + 128, start);
    putLe32(out + 132, word2);
}

void PackEntry::decode(const uint8_t in[packEntrySize]) {
    std::memcpy(name, in, sizeof name);
    start = le32(in + 128);
    word2 = le32(in + 132);
}

// The sentinel stays at the head until destruction and its zeroed entry is never handed out, so
// append() needs no case for an empty list.
PackEntryList::PackEntryList() {
    Node* sentinel = new (std::nothrow) Node{};
    if (!sentinel) throw Exception(Exception::ModuleNone, "List: NO MEM");
    head_ = tail_ = cursor_ = sentinel;
}

PackEntryList::~PackEntryList() {
    clear();
    delete head_;
}

void PackEntryList::rewind() { cursor_ = head_; }

bool PackEntryList::atLast() const { return cursor_->next == nullptr; }

PackEntry& PackEntryList::current() {
    if (atLast()) emptyList();
    return cursor_->next->entry;
}

void PackEntryList::advance() {
    if (atLast()) emptyList();
    cursor_ = cursor_->next;
}

// Unlinks the node after the cursor, so the entry that followed it becomes current.
void PackEntryList::remove() {
    if (atLast()) emptyList();
    Node* gone = cursor_->next;
    cursor_->next = gone->next;
    if (gone->next) {
        gone->next->previous = cursor_;
    } else {
        tail_ = cursor_;
        // With the last entry gone the cursor steps back, so the new last entry is current: in A,
        // B with B current, removing B leaves A current. On the sentinel it stays, as the list is
        // then empty.
        if (cursor_ != head_) cursor_ = cursor_->previous;
    }
    delete gone;
}

void PackEntryList::append(const PackEntry& entry) {
    Node* node = new (std::nothrow) Node{entry, nullptr, tail_};
    if (!node) throw Exception(Exception::ModuleNone, "List: NO MEM");
    tail_->next = node;
    tail_ = node;
}

void PackEntryList::clear() {
    // From the sentinel, each remove() takes the first entry until none is left.
    rewind();
    while (!atLast()) remove();
    cursor_ = head_;
}

int32_t PackEntryList::count() const {
    int32_t n = 0;
    for (const Node* node = head_->next; node; node = node->next) ++n;
    return n;
}

}  // namespace Manta
