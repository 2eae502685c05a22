// A trace's samples and the operations on them that need no window: the
// store from a caller's buffer, the decibel transform and the smoothing
// filter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gui/colour.h"

// The data half of a trace. The buffer comes from the memory manager and
// belongs to the trace.
struct graphTraceData {
  static constexpr uint8_t FormatPairs = 0x01; // two curves, one per pass
  static constexpr uint8_t FormatXY = 0x02;    // (x, y) points

  graphTraceData() = default;
  graphTraceData(const graphTraceData&) = delete;
  graphTraceData& operator=(const graphTraceData&) = delete;
  ~graphTraceData();

  // Keeps no contents.
  void Resize(size_t count, bool pairs, bool xy);
  size_t Floats() const { return Format ? size_t(Count) * 2 : size_t(Count); }

  double Span = 0;
  double Start = 0;
  int64_t TimeStamp = 0; // steady clock, ns, when the samples were stored
  float* Samples = nullptr;
  uint64_t Count = 0;
  uint8_t Format = 0;
  uint32_t Id = 0;
  int32_t Colour = -1;  // -1: the theme's trace colour
  int32_t Colour2 = -1; // -1: the theme's second trace colour
  float Opacity = 1.0f;
  uint8_t Decimation = 0;
  bool Changed = false;
  uint8_t Mode = 1; // 0 points, 1 lines, 2 filled area, 3 bars
};

// Stores `length` floats, `stride` apart, into the traces, the values of the
// traces interleaved. Every trace gets the same count: as many as the
// buffer holds for all of them. Returns false for a caller error (stride
// 0), which changes nothing.
bool graphSamplesStore(graphTraceData* const* traces, size_t traceCount, const float* data,
                       size_t length, size_t stride, double span, double start, int64_t nowNs);

// The decibel transform of one trace in place: mode 0x4000 to decibels,
// 0x8000 from decibels, both or neither nothing.
void graphDecibels(graphTraceData& trace, unsigned mode, float factor);

// The zero-phase low-pass filter, in place.
void graphSmooth(float* values, size_t n, float constant);
