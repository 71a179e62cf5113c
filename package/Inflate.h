// A zlib stream (RFC 1950 around RFC 1951 deflate) inflated as it is read:
// compressed bytes are pulled from a source when needed, output comes in
// pieces of up to 96 KiB, and the stream's Adler-32 is checked at its end.
// It refuses what zlib's inflate refuses (header, block, code and distance
// errors, a wrong check, a truncated stream).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

class IInflateSource {
public:
  // The next piece of compressed bytes, valid until the next call; 0 when
  // there are none left.
  virtual size_t Pull(const unsigned char*& p) = 0;

protected:
  ~IInflateSource() = default;
};

enum class InflateStatus {
  Output, // a piece of output
  End,    // the stream ended and its check matched
  Bad,    // damaged or truncated (Error says which)
};

class Inflater {
public:
  explicit Inflater(IInflateSource& source);
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // The next piece of output, valid until the next call: Output with n > 0,
  // then End or Bad with n = 0 (and so on every later call).
  InflateStatus Next(const char*& p, size_t& n);
  // Why the stream was refused.
  const char* Error() const;
  // Bytes pulled from the source but not part of the stream (after End).
  size_t Unused() const;

  struct State;

private:
  std::unique_ptr<State> s_;
};
