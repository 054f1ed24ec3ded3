#pragma once

namespace kavetra::cli {

// Decoding a full store touches several MB of fresh memory: the records, their texts, the
// output being built. With 4 KiB pages that is a thousand page faults, which on a virtual
// machine cost more than all of the decoding. This keeps the allocations of the run on the heap
// and asks the kernel to back the heap with 2 MiB pages where it allows that (Linux with glibc,
// transparent huge pages on "always" or "madvise"); elsewhere it does nothing.
void preferLargePages();

} // namespace kavetra::cli
