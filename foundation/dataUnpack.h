// Expands data carried in compressed form (the pixels of embedded bitmaps).
// Three formats, told apart by the first bytes:
//   E1 E2 E3 (three different bytes): escape-byte run lengths;
//   00 00: control-byte runs and literals;
//   01 01: a bit stream of runs, literals and back-references.
#pragma once

#include <cstddef>
#include <cstdint>

// Output beyond this many bytes is refused: a few hostile counts must not
// exhaust memory (embedded images are far smaller).
constexpr size_t dataUnpackMaxOutput = size_t(64) << 20;

// Bit reader of the bit-stream format, most significant bit first.
struct dataUnpackBits {
  const uint8_t* next = nullptr; // next input byte
  size_t left = 0;               // input bytes not yet taken
  uint8_t current = 0;           // unread bits at the top
  uint8_t bits = 0;              // unread bits in current (0..8)
};

// On success *out receives a memory-manager buffer (release it with memFree;
// null when nothing was produced) and *outLength the bytes produced; the
// buffer may be larger. On failure nothing is handed out and *out and
// *outLength are left untouched. Fails on an unknown header, a token cut
// short by the end of the input, a back-reference before the start of the
// output, and output beyond dataUnpackMaxOutput.
bool dataUnpack(const uint8_t* src, size_t length, uint8_t** out, size_t* outLength);

// Reads n bits (1..32), most significant first. When the input ends early,
// the bits read so far come back right-aligned.
uint32_t dataUnpack_ReadBits(dataUnpackBits& reader, unsigned n);

// Size of the buffer handed out for an output of length bytes: it starts at
// 1,024 bytes and doubles whenever the output outgrows it.
size_t dataUnpackBufferSize(size_t length);
