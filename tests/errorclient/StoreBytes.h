// Looks into the bytes of a store file, and damages them, by the numbers of the format rather than by our structures.
#pragma once

#include "foundation/base/qxCrc32.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace vaq::test {

template <class T = DWORD>
T Peek(const std::string& bytes, size_t at)
{
    T value = {};
    bytes.copy(reinterpret_cast<char*>(&value), sizeof value, at);
    return value;
}

template <class T>
void Poke(std::string& bytes, size_t at, T value)
{
    bytes.replace(at, sizeof value, reinterpret_cast<const char*>(&value), sizeof value);
}

// The offsets of all records of a sound file.
inline std::vector<size_t> FindRecords(const std::string& file)
{
    std::vector<size_t> offsets;
    for (size_t at = 72; at + 40 <= file.size(); at += 40 + Peek(file, at + 24)) {
        offsets.push_back(at);
    }
    return offsets;
}

// Repairs the checksum of `size` bytes that contain it.
inline void Reseal(std::string& file, size_t at, size_t size, size_t crcAt)
{
    Poke<DWORD>(file, at + crcAt, 0);
    Poke(file, at + crcAt, Crc32(&file[at], size));
}

inline void ResealRecordFile(std::string& file, const std::vector<size_t>& records)
{
    Reseal(file, 0, 32, 24);
    for (const size_t at : records) {
        Reseal(file, at, 40, 36);
    }
}

// Gives four bytes in the range a value of the kind that sizes and offsets go wrong with.
inline void Damage(std::string& file, size_t begin, size_t size, std::mt19937& random)
{
    const size_t at = begin + random() % (size - 3);
    const DWORD old = Peek(file, at);
    const DWORD values[] = {0, 1, 40, old + 1, old - 1, old ^ (1U << random() % 32), MAXDWORD, MAXDWORD - 39, MAXLONG};
    Poke(file, at, values[random() % std::size(values)]);
}

inline std::string RandomBytes(size_t size, std::mt19937& random)
{
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

} // namespace vaq::test
