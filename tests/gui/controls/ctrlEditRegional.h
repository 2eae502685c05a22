// Sets one entry of the regional table for a test and puts it back.
#pragma once

#include <string>

#include "foundation/utfLocale.h"

class ctrlEditRegional {
public:
  ctrlEditRegional(size_t entry, const char* value)
      : entry_(entry), saved_(utfLocaleTable()[entry]) {
    utfLocaleTable()[entry] = value;
  }
  ~ctrlEditRegional() { utfLocaleTable()[entry_] = saved_; }
  ctrlEditRegional(const ctrlEditRegional&) = delete;
  ctrlEditRegional& operator=(const ctrlEditRegional&) = delete;

private:
  size_t entry_;
  std::string saved_;
};
