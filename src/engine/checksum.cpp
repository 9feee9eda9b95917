// The game checksum; see checksum.h. One step over a byte b takes the state c to
// sar8(c) ^ TABLE[(c ^ b) & 0xFF] ^ X: the state shifted right arithmetically by eight bits,
// the standard CRC-32 table of the reflected polynomial 0xEDB88320, and the constant X.
#include "checksum.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace zlt {

namespace {

constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();
static_assert(kCrcTable[1] == 0x77073096u);

// One step of the checksum is c' = A(c) ^ TABLE[b] ^ X with A(c) = sar8(c) ^ TABLE[c & 0xFF]
// (TABLE is linear: TABLE[x ^ y] = TABLE[x] ^ TABLE[y]). A is linear too, so sixteen steps
// come to A^16(c) ^ (the sum of A^(15-j)(TABLE[b_j]) over the sixteen bytes) ^ (the sum of
// A^(15-j)(X)): twenty lookups in tables of A^16 by byte of c and of A^(15-j) o TABLE by
// byte position, which the loader takes sixteen bytes at a time.
constexpr uint32_t checksumA(uint32_t c) {
    const uint32_t sar = (c >> 8) | ((c & 0x80000000u) ? 0xFF000000u : 0u);
    return sar ^ kCrcTable[c & 0xFFu];
}

constexpr uint32_t checksumAPower(uint32_t c, int power) {
    for (int k = 0; k < power; ++k) c = checksumA(c);
    return c;
}

constexpr int kChecksumStep = 16;  // bytes

struct ChecksumTables {
    std::array<std::array<uint32_t, 256>, 4> ofState{};              // A^16 of byte k of c
    std::array<std::array<uint32_t, 256>, kChecksumStep> ofByte{};  // A^(15-j)(TABLE[b]) for byte j
    uint32_t mix = 0;                                               // the X terms of sixteen steps
};

constexpr ChecksumTables makeChecksumTables() {
    ChecksumTables t;
    for (uint32_t v = 0; v < 256; ++v) {
        for (int k = 0; k < 4; ++k) t.ofState[k][v] = checksumAPower(v << (8 * k), kChecksumStep);
        uint32_t image = kCrcTable[v];  // A^(15-j)(TABLE[v]), from j = 15 down
        for (int j = kChecksumStep - 1; j >= 0; --j, image = checksumA(image)) t.ofByte[j][v] = image;
    }
    for (int j = 0; j < kChecksumStep; ++j) t.mix ^= checksumAPower(CHECKSUM_MIX, kChecksumStep - 1 - j);
    return t;
}
constexpr ChecksumTables kChecksumTables = makeChecksumTables();

// Sixteen checksum steps from state c over the bytes at p.
inline uint32_t checksumSixteen(uint32_t c, const unsigned char* p) {
    const ChecksumTables& t = kChecksumTables;
    uint64_t low, high;
    std::memcpy(&low, p, 8);
    std::memcpy(&high, p + 8, 8);
    uint32_t r = t.ofState[0][c & 0xFFu] ^ t.ofState[1][(c >> 8) & 0xFFu] ^ t.ofState[2][(c >> 16) & 0xFFu] ^
                 t.ofState[3][c >> 24] ^ t.mix;
    if constexpr (std::endian::native == std::endian::little) {
        for (int j = 0; j < 8; ++j)
            r ^= t.ofByte[j][(low >> (8 * j)) & 0xFFu] ^ t.ofByte[8 + j][(high >> (8 * j)) & 0xFFu];
    } else {
        for (int j = 0; j < kChecksumStep; ++j) r ^= t.ofByte[j][p[j]];
    }
    return r;
}

// A linear map of 32-bit states, as the images of the 32 single bits.
struct LinearMap {
    std::array<uint32_t, 32> column{};
    constexpr uint32_t operator()(uint32_t v) const {
        uint32_t r = 0;
        for (int i = 0; v != 0; ++i, v >>= 1)
            if (v & 1u) r ^= column[i];
        return r;
    }
    constexpr LinearMap after(const LinearMap& first) const {  // this map applied after `first`
        LinearMap m;
        for (int i = 0; i < 32; ++i) m.column[i] = (*this)(first.column[i]);
        return m;
    }
};

// A^n, by repeated squaring.
constexpr LinearMap checksumAPowerMap(size_t n) {
    LinearMap result, square;
    for (int i = 0; i < 32; ++i) {
        result.column[i] = 1u << i;
        square.column[i] = checksumA(1u << i);
    }
    for (; n != 0; n >>= 1) {
        if (n & 1u) result = square.after(result);
        square = square.after(square);
    }
    return result;
}

// The steps over a run of bytes from a state c come to A^len(c) ^ (the same run from state
// 0). So a file is checksummed in chunks of SCAN_CHUNK_BYTES, each from state 0 (on any
// thread), and the chunks are then joined in order: state = A^len(state) ^ run.
constexpr LinearMap kOverChunk = checksumAPowerMap(SCAN_CHUNK_BYTES);
constexpr LinearMap kOverQuarterChunk = checksumAPowerMap(SCAN_CHUNK_BYTES / 4);

// The checksum steps over n bytes from state 0. The bytes are cut into four parts whose
// runs are computed side by side (four independent chains keep the processor busy) and
// then joined like chunks. Joining parts of another length than a quarter chunk needs a
// power of A worked out first, which costs more than the four chains save below
// kLeastSplitPart bytes a part: fewer bytes go in one chain.
uint32_t checksumRunOnTables(const unsigned char* p, size_t n) {
    constexpr size_t kParts = 4, kStep = kChecksumStep, kLeastSplitPart = 4096;
    size_t part = n / (kStep * kParts) * kStep;  // bytes in each part, a multiple of the step
    if (part < kLeastSplitPart) part = 0;
    uint32_t c = 0;
    if (part > 0) {
        uint32_t run[kParts] = {};
        for (size_t i = 0; i < part; i += kStep)
            for (size_t k = 0; k < kParts; ++k) run[k] = checksumSixteen(run[k], p + k * part + i);
        const LinearMap over = part == SCAN_CHUNK_BYTES / 4 ? kOverQuarterChunk : checksumAPowerMap(part);
        c = run[0];
        for (size_t k = 1; k < kParts; ++k) c = over(c) ^ run[k];
        p += kParts * part;
        n -= kParts * part;
    }
    for (; n >= kStep; p += kStep, n -= kStep) c = checksumSixteen(c, p);
    for (; n > 0; ++p, --n) {
        const uint32_t sar = (c >> 8) | ((c & 0x80000000u) ? 0xFF000000u : 0u);
        c = (sar ^ kCrcTable[(c ^ *p) & 0xFFu]) ^ CHECKSUM_MIX;
    }
    return c;
}


// ---- Whole chunks on vector instructions -------------------------------------------------
//
// Over a run of n bytes b_0 .. b_(n-1) from state 0 the steps come to
//   A^(n-1) TABLE[b_0] ^ A^(n-2) TABLE[b_1] ^ ... ^ TABLE[b_(n-1)] ^ Z(n),
// Z(n) being the steps over n zero bytes (TABLE[0] is 0), the X terms alone. A can be
// undone; with C = A^-1 that is A^n (sum over j of C^(j+1) TABLE[b_j]) ^ Z(n). TABLE is linear,
// so the sum falls into eight, one for each bit i of the bytes:
//   sum over the bytes j whose bit i is set of C^(j+1) TABLE[1 << i] = Q_i(C) C TABLE[1 << i],
// where Q_i is the polynomial over GF(2) whose coefficient of y^j is bit i of byte j. Such a
// polynomial may be taken modulo the minimal polynomial m of C (m(C) = 0), and that is what
// carry-less multiplication does quickly: the bits i of 128 bytes come out of the vector
// registers as one 128-bit coefficient block, and going from the chunk's end to its start,
// each block is added to the running remainder after multiplying that by y^128 (the
// remainder's two halves times y^128 and y^192 modulo m). At the end the remainder's set
// coefficients d pick C^(d+1) TABLE[1 << i] from a table.
namespace vector_checksum {

constexpr LinearMap mapOf(uint32_t (*f)(uint32_t)) {
    LinearMap m;
    for (int i = 0; i < 32; ++i) m.column[i] = f(1u << i);
    return m;
}

// The inverse of an invertible map, by elimination on its rows.
constexpr LinearMap inverse(const LinearMap& m) {
    std::array<uint32_t, 32> row{}, inv{};  // bit i of row r: bit r of column i
    for (int r = 0; r < 32; ++r) {
        for (int i = 0; i < 32; ++i) row[r] |= ((m.column[i] >> r) & 1u) << i;
        inv[r] = 1u << r;
    }
    for (int col = 0; col < 32; ++col) {
        int pivot = col;
        while (pivot < 32 && ((row[pivot] >> col) & 1u) == 0) ++pivot;
        if (pivot == 32) throw "the checksum step cannot be undone";  // stops compilation
        std::swap(row[col], row[pivot]);
        std::swap(inv[col], inv[pivot]);
        for (int r = 0; r < 32; ++r)
            if (r != col && ((row[r] >> col) & 1u)) {
                row[r] ^= row[col];
                inv[r] ^= inv[col];
            }
    }
    LinearMap result;  // row r of the inverse is inv[r]
    for (int i = 0; i < 32; ++i)
        for (int r = 0; r < 32; ++r) result.column[i] |= ((inv[r] >> i) & 1u) << r;
    return result;
}

// The least-degree polynomial p (bit k: the coefficient of y^k) with p(c) = 0: the first
// power of c that the powers before it add up to.
constexpr uint64_t minimalPolynomial(const LinearMap& c) {
    std::array<std::array<uint32_t, 32>, 33> basis{};
    std::array<uint64_t, 33> sums{};
    std::array<int, 33> pivot{};
    LinearMap power;
    for (int i = 0; i < 32; ++i) power.column[i] = 1u << i;
    for (int k = 0; k <= 32; ++k, power = c.after(power)) {
        std::array<uint32_t, 32> v = power.column;
        uint64_t sum = uint64_t{1} << k;
        for (int b = 0; b < k; ++b) {
            const int p = pivot[b];
            if ((v[p / 32] >> (p % 32)) & 1u) {
                for (int w = 0; w < 32; ++w) v[w] ^= basis[b][w];
                sum ^= sums[b];
            }
        }
        int p = -1;
        for (int w = 0; w < 32 && p < 0; ++w)
            if (v[w] != 0) p = 32 * w + std::countr_zero(v[w]);
        if (p < 0) return sum;
        basis[k] = v;
        sums[k] = sum;
        pivot[k] = p;
    }
    throw "no minimal polynomial";  // cannot happen: 33 powers of a 32 x 32 map are dependent
}

// y^k modulo the polynomial m of degree 32.
constexpr uint64_t powerOfY(int k, uint64_t m) {
    uint64_t r = 1;
    for (int i = 0; i < k; ++i) {
        r <<= 1;
        if (r >> 32) r ^= m;
    }
    return r;
}

struct Constants {
    uint64_t y128 = 0, y192 = 0;  // y^128 and y^192 modulo m
    std::array<std::array<uint32_t, 128>, 8> image{};  // [i][d]: C^(d+1) TABLE[1 << i]
    uint32_t zeros = 0;  // Z(SCAN_CHUNK_BYTES)
};

constexpr Constants makeConstants() {
    Constants k;
    const LinearMap a = mapOf(checksumA);
    const LinearMap c = inverse(a);
    const uint64_t m = minimalPolynomial(c);
    if (std::bit_width(m) != 33) throw "the minimal polynomial must be of degree 32";
    k.y128 = powerOfY(128, m);
    k.y192 = powerOfY(192, m);
    for (int i = 0; i < 8; ++i) {
        uint32_t v = kCrcTable[1u << i];
        for (int d = 0; d < 128; ++d) k.image[i][d] = v = c(v);
    }
    // Z(2n) = A^n(Z(n)) ^ Z(n), from Z(1) = X.
    uint32_t z = CHECKSUM_MIX;
    LinearMap power = a;  // A^n
    for (size_t n = 1; n < SCAN_CHUNK_BYTES; n *= 2) {
        z = power(z) ^ z;
        power = power.after(power);
    }
    k.zeros = z;
    return k;
}
constexpr Constants kConstants = makeConstants();

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZLT_VECTOR_CHECKSUM 1

// The run of one whole chunk.
__attribute__((target("avx2,pclmul"))) uint32_t chunkRun(const unsigned char* p) {
    const Constants& k = kConstants;
    const __m128i fold = _mm_set_epi64x(static_cast<long long>(k.y192), static_cast<long long>(k.y128));
    __m128i rest[8];
    for (__m128i& r : rest) r = _mm_setzero_si128();
    for (size_t at = SCAN_CHUNK_BYTES; at != 0;) {
        at -= 128;
        __m256i v[4];
        for (int q = 0; q < 4; ++q) v[q] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at + 32 * q));
        // The top bit of every byte first; doubling the bytes brings up the next one.
        for (int i = 7; i >= 0; --i) {
            uint64_t bits[4];
            for (int q = 0; q < 4; ++q) {
                bits[q] = static_cast<uint32_t>(_mm256_movemask_epi8(v[q]));
                v[q] = _mm256_add_epi8(v[q], v[q]);
            }
            const __m128i block = _mm_set_epi64x(static_cast<long long>(bits[2] | bits[3] << 32),
                                                 static_cast<long long>(bits[0] | bits[1] << 32));
            const __m128i moved =
                _mm_xor_si128(_mm_clmulepi64_si128(rest[i], fold, 0x00), _mm_clmulepi64_si128(rest[i], fold, 0x11));
            rest[i] = _mm_xor_si128(moved, block);
        }
    }
    uint32_t sum = 0;
    for (int i = 0; i < 8; ++i) {
        alignas(16) uint64_t half[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(half), rest[i]);
        for (int h = 0; h < 2; ++h)
            for (uint64_t bits = half[h]; bits != 0; bits &= bits - 1)
                sum ^= k.image[i][64 * h + std::countr_zero(bits)];
    }
    return kOverChunk(sum) ^ k.zeros;
}

bool processorHasIt() {
    __builtin_cpu_init();  // the answer may be asked for before the run-time library's own start-up
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul");
}
#else
uint32_t chunkRun(const unsigned char*) { return 0; }
bool processorHasIt() { return false; }
#endif

std::atomic<bool> chosen{processorHasIt()};

}  // namespace vector_checksum

}  // namespace

uint32_t checksumRun(const unsigned char* p, size_t n) {
    if (n == SCAN_CHUNK_BYTES && vector_checksum::chosen.load(std::memory_order_relaxed))
        return vector_checksum::chunkRun(p);
    return checksumRunOnTables(p, n);
}

bool useChecksumKernel(ChecksumKernel kernel) {
    const bool vector = kernel == ChecksumKernel::Vector;
    if (vector && !vector_checksum::processorHasIt()) return false;
    vector_checksum::chosen = vector;
    return true;
}

size_t chunkCount(size_t bytes) { return (bytes + SCAN_CHUNK_BYTES - 1) / SCAN_CHUNK_BYTES; }

// The checksum of `bytes` from the runs of its chunks.
int32_t joinChunkRuns(const std::vector<uint32_t>& runs, size_t bytes) {
    uint32_t c = 0;
    for (size_t j = 0; j < runs.size(); ++j) {
        const size_t length = std::min(SCAN_CHUNK_BYTES, bytes - j * SCAN_CHUNK_BYTES);
        if (j > 0) c = length == SCAN_CHUNK_BYTES ? kOverChunk(c) : checksumAPowerMap(length)(c);
        c ^= runs[j];
    }
    return static_cast<int32_t>(c);
}

int32_t gameChecksumOf(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::vector<uint32_t> runs(chunkCount(bytes.size()));
    for (size_t j = 0; j < runs.size(); ++j) {
        const size_t begin = j * SCAN_CHUNK_BYTES;
        runs[j] = checksumRun(p + begin, std::min(SCAN_CHUNK_BYTES, bytes.size() - begin));
    }
    return joinChunkRuns(runs, bytes.size());
}

}  // namespace zlt
