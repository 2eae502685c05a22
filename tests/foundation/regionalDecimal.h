// Sets the regional decimal separator for one test and puts it back.
#pragma once

#include <string>

#include "foundation/utfLocale.h"

class RegionalDecimal {
public:
  explicit RegionalDecimal(const char* separator)
      : saved_(utfLocaleTable()[utfLocale::Decimal]) {
    utfLocaleTable()[utfLocale::Decimal] = separator;
  }
  ~RegionalDecimal() { utfLocaleTable()[utfLocale::Decimal] = saved_; }
  RegionalDecimal(const RegionalDecimal&) = delete;
  RegionalDecimal& operator=(const RegionalDecimal&) = delete;

private:
  std::string saved_;
};
