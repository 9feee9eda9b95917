// The game checksum: a 32-bit value over a file's bytes (and the three zero bytes the loader
// appends), computed in chunks that any thread may take and that are joined in order
// afterwards.
//
// Invariants: every way of computing it (the chunks on tables or on the processor's vector
// instructions, the join of chunk runs, the whole at once) gives the value of the byte-wise
// definition; the constant X and the table are part of the saved-state format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zlt {

constexpr uint32_t CHECKSUM_MIX = 0x6D2B79F5u;  // X: mixed into the checksum after every byte

// The loader reads, checksums and searches a file for line ends in chunks of this many
// bytes, several chunks side by side for a large file.
constexpr size_t SCAN_CHUNK_BYTES = size_t{1} << 17;

int32_t gameChecksumOf(std::string_view bytes);

// The checksum steps over n bytes from state 0: the run of those bytes.
uint32_t checksumRun(const unsigned char* p, size_t n);
size_t chunkCount(size_t bytes);
// The checksum of `bytes` from the runs of its chunks of SCAN_CHUNK_BYTES, in order.
int32_t joinChunkRuns(const std::vector<uint32_t>& runs, size_t bytes);

// How whole chunks are checksummed: with lookup tables, or with the processor's vector and
// carry-less multiplication instructions where it has them (the default then). Tests try
// both; false when the processor cannot take the one asked for.
enum class ChecksumKernel { Tables, Vector };
bool useChecksumKernel(ChecksumKernel kernel);

}  // namespace zlt
