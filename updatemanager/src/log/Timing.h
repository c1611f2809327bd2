// CTiming: a scoped stopwatch. Made on the stack around a unit of work; when
// it goes out of scope it logs how long the work took (category "timing",
// level notice). Used by one thread only.
#pragma once

#include <cstdint>
#include <string>

namespace Vintrel::Engine {

class CTiming {
 public:
  CTiming(std::string label, bool milliseconds);
  virtual ~CTiming();
  CTiming(const CTiming&) = delete;
  CTiming& operator=(const CTiming&) = delete;

  // Time since construction, up to this call, in the chosen unit. The clock
  // is the wall clock, so a clock change can make it jump or go negative.
  virtual std::int64_t Elapsed();
  virtual std::string Unit() const;

 private:
  std::string label_;
  bool milliseconds_;
  std::int64_t start_;
  std::int64_t stop_;
};

}  // namespace Vintrel::Engine
