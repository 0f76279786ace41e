// Near lists (nodes in the near heap: next, previous, key) and far lists
// (nodes are hunk blocks whose data starts with previous and next handle).
#include "memory/memory.h"

namespace qel::interp::memory {

namespace {
// Bounds the search in FindKey, so a list whose links form a loop still ends.
constexpr int kMaxNodes = 0x8000;
}

void Memory::AddToFront(uint16_t list, uint16_t node, uint16_t key) {
    uint16_t first = rm_.Rd16(list);
    rm_.Wr16(uint16_t(node + 4), key);
    rm_.Wr16(node, first);
    rm_.Wr16(uint16_t(node + 2), 0);
    // In an empty list the node becomes the last one as well as the first.
    if (first)
        rm_.Wr16(uint16_t(first + 2), node);
    else
        rm_.Wr16(uint16_t(list + 2), node);
    rm_.Wr16(list, node);
}

void Memory::AddToEnd(uint16_t list, uint16_t node, uint16_t key) {
    uint16_t last = rm_.Rd16(uint16_t(list + 2));
    rm_.Wr16(uint16_t(node + 4), key);
    rm_.Wr16(node, 0);
    rm_.Wr16(uint16_t(node + 2), last);
    // The next link is at offset 0 of a node, so writing to the address in last sets that node's
    // link.
    if (last)
        rm_.Wr16(last, node);
    else
        rm_.Wr16(list, node);
    rm_.Wr16(uint16_t(list + 2), node);
}

void Memory::AddAfter(uint16_t list, uint16_t after, uint16_t node, uint16_t key) {
    // Must be read before the link in after is overwritten, or the rest of the list is lost.
    uint16_t next = rm_.Rd16(after);
    rm_.Wr16(uint16_t(node + 4), key);
    rm_.Wr16(node, next);
    rm_.Wr16(uint16_t(node + 2), after);
    rm_.Wr16(after, node);
    if (next)
        rm_.Wr16(uint16_t(next + 2), node);
    else
        rm_.Wr16(uint16_t(list + 2), node);
}

void Memory::AddBefore(uint16_t list, uint16_t before, uint16_t node, uint16_t key) {
    uint16_t prev = rm_.Rd16(uint16_t(before + 2));
    rm_.Wr16(uint16_t(node + 4), key);
    rm_.Wr16(node, before);
    rm_.Wr16(uint16_t(node + 2), prev);
    rm_.Wr16(uint16_t(before + 2), node);
    if (prev)
        rm_.Wr16(prev, node);
    else
        rm_.Wr16(list, node);
}

// The node must be in this list, since its own links decide what gets patched. Its links and key
// are left in place and its memory is not freed. Returns whether the list still has nodes.
bool Memory::DeleteNode(uint16_t list, uint16_t node) {
    uint16_t next = rm_.Rd16(node);
    uint16_t prev = rm_.Rd16(uint16_t(node + 2));
    if (prev)
        rm_.Wr16(prev, next);
    else
        rm_.Wr16(list, next);
    if (next)
        rm_.Wr16(uint16_t(next + 2), prev);
    else
        rm_.Wr16(uint16_t(list + 2), prev);
    return rm_.Rd16(list) != 0;
}

void Memory::MoveToFront(uint16_t list, uint16_t node) {
    if (rm_.Rd16(list) == node) return;
    DeleteNode(list, node);
    // The key can be read back here because DeleteNode leaves it in the node.
    AddToFront(list, node, rm_.Rd16(uint16_t(node + 4)));
}

void Memory::MoveToEnd(uint16_t list, uint16_t node) {
    if (rm_.Rd16(uint16_t(list + 2)) == node) return;
    DeleteNode(list, node);
    AddToEnd(list, node, rm_.Rd16(uint16_t(node + 4)));
}

// Returns the first match from the front, so among equal keys the one nearest the front wins.
uint16_t Memory::FindKey(uint16_t list, uint16_t key) const {
    if (!list) return 0;
    uint16_t n = rm_.Rd16(list);
    for (int i = 0; n && i < kMaxNodes; ++i) {
        if (rm_.Rd16(uint16_t(n + 4)) == key) return n;
        n = rm_.Rd16(n);
    }
    return 0;
}

// Only unlinks. The node comes back to the caller, who still has to dispose of it, and 0 means no
// node had the key.
uint16_t Memory::DeleteKey(uint16_t list, uint16_t key) {
    uint16_t n = FindKey(list, key);
    if (n) DeleteNode(list, n);
    return n;
}

// Far lists. Interrupt-level servers walk these; on this host they run
// between machine steps, so no change is ever seen half done.
void Memory::FAddToFront(uint16_t list, uint16_t node) {
    uint16_t first = FFirstNode(list);
    // Far nodes keep prev at 0 and next at 2, the reverse of near nodes. Their links are handles
    // written through HunkRef, so they stay right when compaction moves the blocks.
    Wr16({node, 0}, 0);
    Wr16({node, 2}, first);
    if (first)
        Wr16({first, 0}, node);
    else
        rm_.Wr16(uint16_t(list + 2), node);
    // The list header is in near memory, so it is written through rm_ and not through a handle.
    rm_.Wr16(list, node);
}

bool Memory::FDeleteNode(uint16_t list, uint16_t node) {
    uint16_t prev = FPrevNode(node);
    uint16_t next = FNextNode(node);
    if (prev)
        Wr16({prev, 2}, next);
    else
        rm_.Wr16(list, next);
    // Without a next node this one was the last, so the header's last entry falls back to prev,
    // which is 0 if the list is now empty.
    if (next)
        Wr16({next, 0}, prev);
    else
        rm_.Wr16(uint16_t(list + 2), prev);
    return FFirstNode(list) != 0;
}

void Memory::FMoveToFront(uint16_t list, uint16_t node) {
    // Besides saving work, this leaves the links of a node that is already first untouched.
    if (FFirstNode(list) == node) return;
    FDeleteNode(list, node);
    // FAddToFront sets both links anew, so the old ones that FDeleteNode leaves in the node do no
    // harm.
    FAddToFront(list, node);
}

}  // namespace qel::interp::memory
