/*
 * Holds trace samples in a buffer owned by each trace, and changes them in place.
 * graphSamplesStore sizes each trace and copies its share out of an interleaved, strided buffer.
 * It marks each trace Changed, and graphDecibels acts only on traces so marked. graphSmooth
 * filters any float array forward, then backward.
 */
#include "gui/graph/graphSamples.h"

#include <cmath>
#include <cstring>

#include "foundation/dbgOut.h"
#include "foundation/mem.h"
#include "foundation/vec.h"

graphTraceData::~graphTraceData() { memFree(Samples); }

void graphTraceData::Resize(size_t count, bool pairs, bool xy) {
  Format = uint8_t((pairs ? FormatPairs : 0) | (xy ? FormatXY : 0));
  Count = count;
  // Pairs and XY formats take two floats a sample, 8 bytes. The plain format takes one float, 4
  // bytes.
  const size_t bytes = count * (Format ? 8 : 4);
  if (!bytes) {
    memFree(Samples);
    Samples = nullptr;
    return;
  }
  Samples = static_cast<float*>(memRealloc(Samples, bytes, 0));
}

bool graphSamplesStore(graphTraceData* const* traces, size_t traceCount, const float* data,
                       size_t length, size_t stride, double span, double start, int64_t nowNs) {
  if (stride == 0) {
    dbgOut("graph samples: stride 0 ignored");
    return false;
  }
  if (!traceCount)
    return true;
  // Value j is data[j * stride]; sample i of trace k is value i * T + k, so
  // the buffer must hold count * T values.
  const size_t count = length / stride / traceCount;
  if (count * traceCount != length / stride)
    dbgOut("graph samples: the values do not split evenly among the traces");
  for (size_t k = 0; k < traceCount; ++k) {
    graphTraceData& t = *traces[k];
    t.Resize(count, false, false);
    t.Span = span;
    t.Start = start;
    t.Changed = true;
    t.TimeStamp = nowNs;
  }
  // Traces are resized and stamped even when there is nothing to copy.
  if (!count || !data)
    return true;
  if (traceCount == 1 && stride == 1) {
    std::memcpy(traces[0]->Samples, data, count * sizeof(float));
  } else if (traceCount == 2 && stride == 1) {
    vecDeinterleave(data, traces[0]->Samples, traces[1]->Samples, count);
  } else {
    for (size_t i = 0; i < count; ++i)
      for (size_t k = 0; k < traceCount; ++k)
        traces[k]->Samples[i] = data[(i * traceCount + k) * stride];
  }
  return true;
}

void graphDecibels(graphTraceData& trace, unsigned mode, float factor) {
  const size_t n = trace.Floats();
  if (!trace.Changed || !trace.Samples || !n)
    return;
  // Only bits 0x4000 and 0x8000 count; both set, 0xC000, matches neither branch.
  mode &= 0xC000;
  if (mode == 0x4000) {
    // ln(x) * 0.4342945 is log10(x), so the result is factor * log10(x). Example: factor 20 and x
    // 100 give 40.
    vecLnMul(trace.Samples, trace.Samples, n, factor * 0.4342945f);
  } else if (mode == 0x8000) {
    // exp(x * ln10 / factor) is 10^(x / factor), the inverse of the branch above. Example: 40 with
    // factor 20 gives 100.
    const float k = 2.3025851f / factor;
    for (size_t i = 0; i < n; ++i)
      trace.Samples[i] = std::exp(trace.Samples[i] * k);
  }
}

void graphSmooth(float* values, size_t n, float constant) {
  if (n <= 2)
    return;
  // a is the feedback weight. Example: constant 0.1 gives a ≈ 0.53, and constant 0 gives a 1,
  // which sets every value to values[0].
  const float a = std::exp(-6.2831855f * constant);
  const float b = 1.0f - a;
  for (size_t i = 1; i < n; ++i)
    values[i] = b * values[i] + a * values[i - 1];
  // The backward pass repeats the filter in reverse, so the delays of the two passes cancel.
  for (size_t i = n - 1; i-- > 0;)
    values[i] = b * values[i] + a * values[i + 1];
}
