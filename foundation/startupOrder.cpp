/*
 * Appends start-up names in call order; names past the capacity are dropped.
 */
#include "foundation/startupOrder.h"

const char* startupOrder[startupOrderCapacity] = {};
size_t startupOrderCount = 0;

void startupRecord(const char* what) {
  if (startupOrderCount < startupOrderCapacity)
    startupOrder[startupOrderCount++] = what;
}
