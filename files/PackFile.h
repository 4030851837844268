// The pack file's on-disk records (header and directory entry) and the directory list.
//
// FileManager reads and writes packs through these (openPack, createPack, addFile); a program
// rarely touches them itself.
#pragma once

#include <cstdint>

namespace Manta {

// "MANTA VirtualFileSystem v1.00" and 0x1A, no terminator.
constexpr char packMagic[30] = {'M', 'A', 'N', 'T', 'A', ' ', 'V', 'i', 'r', 't', 'u', 'a', 'l', 'F', 'i',
                                'l', 'e', 'S', 'y', 's', 't', 'e', 'm', ' ', 'v', '1', '.', '0', '0', 0x1A};
constexpr int32_t packHeaderSize = 38;
constexpr int32_t packEntrySize = 136;
constexpr int packEntryNameSize = 128;

// Laid out as in the file: magic at 0, count at 30, checksum (CRC-32 of every byte from 38 to
// the end) at 34.
struct PackHeader {
    char magic[30];
    uint32_t count;
    uint32_t checksum;

    void encode(uint8_t out[packHeaderSize]) const;
    void decode(const uint8_t in[packHeaderSize]);
};

// Laid out as in the file: name at 0, start at 128, second word at 132.
struct PackEntry {
    char name[packEntryNameSize];  // zero-terminated, compared without regard to letter case
    uint32_t start;                // offset of the entry's first byte in the pack
    uint32_t word2;                // our packs keep the entry's CRC-32 here

    void encode(uint8_t out[packEntrySize]) const;
    void decode(const uint8_t in[packEntrySize]);
};

// Doubly linked list with a sentinel and a cursor; the cursor names the node before the current
// entry. Misuse throws "Empty List".
class PackEntryList {
public:
    PackEntryList();
    ~PackEntryList();
    PackEntryList(const PackEntryList&) = delete;
    PackEntryList& operator=(const PackEntryList&) = delete;

    void rewind();
    bool atLast() const;  // no current entry: the cursor is on the last node
    PackEntry& current();
    void advance();
    void remove();
    void append(const PackEntry& entry);
    void clear();
    int32_t count() const;

private:
    struct Node {
        PackEntry entry;
        Node* next;
        Node* previous;
    };
    Node* head_;
    Node* tail_;
    Node* cursor_;
};

}  // namespace Manta
