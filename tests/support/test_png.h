// PNG files made by tests: a small file whose header declares a picture of any size (its data
// is cut short: the size is all that is read of it).
#pragma once

#include <cstdint>
#include <string>

namespace testpng {

inline std::string be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

inline std::string chunk(const std::string& kind, const std::string& data) {
    const std::string body = kind + data;
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : body) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return be32(static_cast<uint32_t>(data.size())) + body + be32(crc ^ 0xFFFFFFFFu);
}

inline std::string declaring(uint32_t width, uint32_t height) {
    const std::string header = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    const std::string someRows("\x78\x9c\x63\x60\x80\x01\x00\x00\x0a\x00\x01", 11);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", someRows) + chunk("IEND", "");
}

}  // namespace testpng
